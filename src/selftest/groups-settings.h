// Self-check group of the settings file.
#pragma once

#include "selftest/checks.h"

namespace qvn::SelfTest {

void settings(Run& run);

}  // namespace qvn::SelfTest
