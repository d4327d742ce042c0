list(APPEND QVN_CORE_SOURCES
  src/shell/page-events.cpp
  src/shell/frame-restore.cpp)
list(APPEND QVN_APP_SOURCES
  src/shell/shell.cpp
  src/shell/offline-handler.cpp
  src/shell/main-view-policy.cpp)
