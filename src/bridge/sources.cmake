list(APPEND QVN_CORE_SOURCES
  src/bridge/status.cpp
  src/bridge/gate.cpp
  src/bridge/commands.cpp
  src/bridge/reply-once.cpp)
list(APPEND QVN_APP_SOURCES
  src/bridge/bridge.cpp
  src/bridge/handlers-shell.cpp
  src/bridge/handlers-signin.cpp
  src/bridge/handlers-presence.cpp
  src/bridge/handlers-backup.cpp
  src/bridge/handlers-agent.cpp
  src/bridge/handlers-assistants.cpp
  src/bridge/handlers-voice.cpp)
