#include "selftest/run-order.h"

#include "selftest/groups-backup.h"

namespace qvn::SelfTest {

// One line per group, kept in group-number order. A group lands together with
// the rules it checks.
const std::vector<GroupEntry>& runOrder() {
  static const std::vector<GroupEntry> order = {
      {32, &backupName},
      {33, &backupValidate},
      {34, &restoreLabel},
      {35, &backupKeep},
      {36, &jobTTL},
      {37, &jobMessage},
      {39, &generations},
  };
  return order;
}

}  // namespace qvn::SelfTest
