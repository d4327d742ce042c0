#include "autotest/agent-test.h"
#include "autotest/auto-groups-agent-folders.h"

namespace qvn::AgentTest {

const std::vector<AutoTest::Group>& groups() {
  // The folders first, then the site browser.
  static const std::vector<AutoTest::Group> table = {
      {"m", &groupM},
  };
  return table;
}

}  // namespace qvn::AgentTest
