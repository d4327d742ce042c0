list(APPEND QVN_CORE_SOURCES
  src/presence/hotkey-spec.cpp
  src/presence/study-notice.cpp
  src/presence/reminder.cpp
  src/presence/menu-dispatch.cpp)
