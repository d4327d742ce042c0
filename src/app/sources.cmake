list(APPEND QVN_CORE_SOURCES
  src/app/config.cpp)
list(APPEND QVN_APP_SOURCES
  src/app/main.cpp
  src/app/app-delegate.cpp
  src/app/main-menu.cpp)
