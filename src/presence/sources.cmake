list(APPEND QVN_CORE_SOURCES
  src/presence/hotkey-combo.cpp
  src/presence/study-notice.cpp
  src/presence/reminder.cpp
  src/presence/menu-dispatch.cpp
  src/presence/reminder-sync.cpp)
list(APPEND QVN_APP_SOURCES
  src/presence/resident.cpp
  src/presence/resident-menus.cpp
  src/presence/resident-notifications.cpp
  src/presence/resident-switches.cpp)
