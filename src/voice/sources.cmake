list(APPEND QVN_CORE_SOURCES
  src/voice/disk-usage.cpp
  src/voice/file-digest.cpp
  src/voice/part-transfer.cpp
  src/voice/resume-data.cpp
  src/voice/serial-queue.cpp
  src/voice/tar-writer.cpp
  src/voice/untar-gz.cpp
  src/voice/voicevox-library.cpp
  src/voice/zunda-download.cpp
  src/voice/zunda-engine.cpp
  src/voice/zunda-parts.cpp
  src/voice/zunda-placement.cpp
  src/voice/zunda-speech.cpp
  src/voice/zunda-status.cpp)
