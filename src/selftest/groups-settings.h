// Self-check group of the settings file.
#pragma once

#include "selftest/checks.h"

namespace qvn::SelfTest {

void groupSettings(Run& run);

}  // namespace qvn::SelfTest
