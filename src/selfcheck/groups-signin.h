// Self-check groups of the sign-in rules: authorize addresses, callbacks,
// the callback queue and the trace's field cleaning.
#pragma once

#include "selfcheck/checks.h"

namespace qvn::SelfTest {

void groupAuthAllowed(Run& run);       // 24
void groupClassifyCallback(Run& run);  // 25
void groupQueue(Run& run);             // 26
void groupTraceSanitize(Run& run);     // 27

}  // namespace qvn::SelfTest
