#include "autotest/auto-groups.h"

#include "autotest/agent-test.h"
#include "autotest/auto-groups-backup.h"
#include "autotest/auto-groups-bridge.h"
#include "autotest/auto-groups-navigation.h"
#include "autotest/auto-groups-presence.h"
#include "autotest/auto-groups-signin.h"

namespace qvn::AutoTest {

const std::vector<Group>& groups() {
  // In run order; the offline page stops the QA server, so it comes last.
  static const std::vector<Group> table = {
      {"a", &pageSeesBridge}, {"b", &statusReachesShell}, {"c", &framesRefused},      {"f", &refusedSignInOpens},
      {"g", &signInHandoff},  {"d", &staysOnOrigin},      {"i", &statusItemAndMenus}, {"h", &storageBackups},
      {"j", &notifications},  {"k", &startAtLogin},       {"m n", &AgentTest::run},   {"e", &offlinePage},
  };
  return table;
}

}  // namespace qvn::AutoTest
