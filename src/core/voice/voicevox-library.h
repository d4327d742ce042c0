// The speech library, opened with dlopen from fixed absolute places only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/voice/voicevox-api.h"

namespace qvn {

struct VoicevoxLibrary {
  static constexpr const char* coreFile = "libvoicevox_core.so";
  static constexpr const char* ortFile = "libvoicevox_onnxruntime.so.1.23.2";

  // The places looked at, in order: the test-only variable (builds without the release
  // setting), the install folder, then the user's data folder.
  static std::vector<std::string> places();
  // The first place holding a regular file; none when the library is not there.
  static std::optional<std::string> locate();
  // The releases whose structures our declarations match.
  static constexpr const char* releasePrefix = "0.17.";
  // Opens the library, checks its release and binds every function; none (and a
  // log line) when it cannot.
  static std::unique_ptr<VoicevoxLibrary> open(const std::string& path);

  ~VoicevoxLibrary();
  VoicevoxLibrary(const VoicevoxLibrary&) = delete;
  VoicevoxLibrary& operator=(const VoicevoxLibrary&) = delete;

  std::string path;
  std::string ortPath;  // the runtime library beside the core library
  void* handle = nullptr;
  voicevox_make_default_load_onnxruntime_options_fn makeOrtOptions = nullptr;
  voicevox_onnxruntime_load_once_fn ortLoadOnce = nullptr;
  voicevox_open_jtalk_rc_new_fn dictNew = nullptr;
  voicevox_open_jtalk_rc_delete_fn dictDelete = nullptr;
  voicevox_make_default_initialize_options_fn makeInitOptions = nullptr;
  voicevox_synthesizer_new_fn synthNew = nullptr;
  voicevox_synthesizer_delete_fn synthDelete = nullptr;
  voicevox_voice_model_file_open_fn modelOpen = nullptr;
  voicevox_voice_model_file_delete_fn modelDelete = nullptr;
  voicevox_make_default_load_voice_model_options_fn makeModelOptions = nullptr;
  voicevox_synthesizer_load_voice_model_fn loadModel = nullptr;
  voicevox_make_default_tts_options_fn makeTtsOptions = nullptr;
  voicevox_synthesizer_tts_fn tts = nullptr;
  voicevox_wav_free_fn wavFree = nullptr;

 private:
  VoicevoxLibrary() = default;
};

}  // namespace qvn
