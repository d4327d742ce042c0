list(APPEND QVN_CORE_SOURCES
  src/linux/settings-panel.cpp
  src/linux/user-defaults.cpp
  src/linux/secret-store.cpp
  src/linux/weekly-schedule.cpp)
