// Scenario groups of the sign-in handoff: refused authorize addresses leave a
// trace (f); one whole handoff with a fake code, its confirmation, and what
// is kept of it afterwards, a replay and a look-alike callback (g).
#pragma once

#include "autotest/auto-test.h"

namespace qvn::AutoTest {

Task<> refusedSignInOpens(Run& run);
Task<> signInHandoff(Run& run);

}  // namespace qvn::AutoTest
