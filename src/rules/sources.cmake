list(APPEND QVN_CORE_SOURCES
  src/rules/ids.cpp
  src/rules/files.cpp
  src/rules/replace.cpp
  src/rules/url.cpp
  src/rules/url-rules.cpp
  src/rules/chars.cpp
  src/rules/settings.cpp)
list(APPEND QVN_APP_SOURCES
  src/rules/dialogs.cpp)
