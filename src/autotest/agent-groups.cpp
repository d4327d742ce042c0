#include "autotest/agent-test.h"
#include "autotest/auto-groups-agent-folders.h"
#include "autotest/auto-groups-agent-site.h"

namespace qvn::AgentTest {

const std::vector<AutoTest::Group>& groups() {
  // The folders first, then the site browser.
  static const std::vector<AutoTest::Group> table = {
      {"m", &agentFolders},
      {"n", &siteBrowser},
  };
  return table;
}

}  // namespace qvn::AgentTest
