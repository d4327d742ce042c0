// "--selftest": every unit check, one JSON report on stdout, exit status.
#pragma once

#include <string>

#include "selfcheck/checks.h"

namespace qvn::SelfTest {

// Runs every group in order, prints the report, returns 0 when all passed.
int run();

// The report text for a finished record list (pretty, sorted keys, UTF-8).
std::string report(const std::vector<Check>& records);

}  // namespace qvn::SelfTest
