list(APPEND QVN_CORE_SOURCES
  src/selftest/checks.cpp
  src/selftest/self-test.cpp
  src/selftest/run-order.cpp
  src/selftest/groups-status.cpp
  src/selftest/groups-url-rules.cpp
  src/selftest/groups-presence.cpp
  src/selftest/groups-settings.cpp
  src/selftest/auto-task.cpp
  src/selftest/auto-until.cpp
  src/selftest/auto-record.cpp
  src/selftest/auto-helpers.cpp
  src/selftest/auto-page-checks.cpp)
# The scripted self-check drives the web view: glue, compiled in, started only
# by scripted self-check builds.
list(APPEND QVN_APP_SOURCES
  src/selftest/auto-test.cpp
  src/selftest/auto-groups.cpp
  src/selftest/auto-groups-bridge.cpp
  src/selftest/auto-groups-presence.cpp)
