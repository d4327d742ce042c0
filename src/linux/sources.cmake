list(APPEND QVN_CORE_SOURCES
  src/linux/weekly-schedule.cpp)
