// The self-check groups. Each lives beside the rules it checks
// (src/selftest/groups-<subsystem>.cpp) and appends one record per case.
#pragma once

#include "selfcheck/checks.h"

namespace qvn::SelfTest {

using Group = void (*)(Run&);

// Groups in run order; the runner calls them one after another.
struct GroupEntry {
  int number;
  Group run;
};

}  // namespace qvn::SelfTest
