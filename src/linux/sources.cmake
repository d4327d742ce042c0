list(APPEND QVN_CORE_SOURCES
  src/linux/user-defaults.cpp
  src/linux/secret-store.cpp)
