#include "autotest/auto-groups.h"

#include "autotest/agent-test.h"
#include "autotest/auto-groups-backup.h"
#include "autotest/auto-groups-bridge.h"
#include "autotest/auto-groups-presence.h"
#include "autotest/auto-groups-signin.h"

namespace qvn::AutoTest {

const std::vector<Group>& groups() {
  // Order of the run: a b c, f g, d, i, h, j k, the agent tools (m n), e.
  static const std::vector<Group> table = {
      {"a", &groupA},
      {"b", &groupB},
      {"c", &groupC},
      {"f", &groupF},
      {"g", &groupG},
      {"i", &groupI},
      {"h", &groupH},
      {"j", &groupJ},
      {"k", &groupK},
      {"m n", &AgentTest::run},
  };
  return table;
}

}  // namespace qvn::AutoTest
