// Scenario groups of navigation: the main window never leaves the origin and
// outside addresses are handed outside (d); an unreachable server ends on the
// offline page (e).
#pragma once

#include "autotest/auto-test.h"

namespace qvn::AutoTest {

Task<> staysOnOrigin(Run& run);
// Stops the QA server: runs last.
Task<> offlinePage(Run& run);

}  // namespace qvn::AutoTest
