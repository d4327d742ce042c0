list(APPEND QVN_CORE_SOURCES
  src/selftest/checks.cpp
  src/selftest/self-test.cpp
  src/selftest/run-order.cpp
  src/selftest/groups-status.cpp
  src/selftest/groups-url-rules.cpp
  src/selftest/groups-presence.cpp
  src/selftest/groups-settings.cpp)
