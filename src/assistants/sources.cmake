list(APPEND QVN_CORE_SOURCES
  src/assistants/text-clean.cpp
  src/assistants/main-hop.cpp
  src/assistants/work-folder.cpp
  src/assistants/child-run.cpp
  src/assistants/own-cli-rules.cpp
  src/assistants/own-cli.cpp
  src/assistants/relay.cpp
  src/assistants/own-keys-rules.cpp
  src/assistants/own-keys.cpp
  src/selftest/groups-assistants.cpp)
list(APPEND QVN_APP_SOURCES
  src/assistants/assistant-dialogs.cpp)
