// Self-check group of the settings file.
#pragma once

#include "selfcheck/checks.h"

namespace qvn::SelfTest {

void groupSettings(Run& run);

}  // namespace qvn::SelfTest
