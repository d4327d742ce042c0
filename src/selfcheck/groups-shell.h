// Self-check groups of the text capture and the update check.
#pragma once

#include "selfcheck/checks.h"

namespace qvn::SelfTest {

void groupCaptureClean(Run& run);     // 10
void groupUpdateFeedState(Run& run);  // 22

}  // namespace qvn::SelfTest
