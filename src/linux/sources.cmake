list(APPEND QVN_CORE_SOURCES
  src/linux/settings-panel.cpp
  src/linux/user-defaults.cpp
  src/linux/secret-store.cpp
  src/linux/weekly-schedule.cpp
  src/linux/notification-client.cpp
  src/linux/notification-center.cpp
  src/linux/dbus-menu.cpp
  src/linux/status-notifier.cpp
  src/linux/launcher-entry.cpp
  src/linux/autostart.cpp)
list(APPEND QVN_APP_SOURCES
  src/linux/x11-hotkey.cpp)
