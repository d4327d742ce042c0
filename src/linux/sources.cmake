list(APPEND QVN_CORE_SOURCES
  src/linux/settings-panel.cpp)
