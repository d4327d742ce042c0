#include "selftest/run-order.h"

namespace qvn::SelfTest {

// One line per group, kept in group-number order. A group lands together with
// the rules it checks.
const std::vector<GroupEntry>& runOrder() {
  static const std::vector<GroupEntry> order = {
  };
  return order;
}

}  // namespace qvn::SelfTest
