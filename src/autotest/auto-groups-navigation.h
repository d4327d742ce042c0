// Groups d and e: the main window never leaves the origin, outside addresses
// are handed outside, and an unreachable server ends on the offline page.
#pragma once

#include "autotest/auto-test.h"

namespace qvn::AutoTest {

Task<> groupD(Run& run);
// Stops the QA server: runs last.
Task<> groupE(Run& run);

}  // namespace qvn::AutoTest
