list(APPEND QVN_CORE_SOURCES
  src/bridge/status.cpp
  src/bridge/gate.cpp
  src/bridge/commands.cpp)
