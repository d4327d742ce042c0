// Self-check groups of the site browser's address rules, blocklist and read stops.
#pragma once

#include "selfcheck/checks.h"

namespace qvn::SelfTest {

void groupAgentSiteURL(Run& run);    // 41
void groupAgentBlocklist(Run& run);  // 42
void groupAgentReadStops(Run& run);  // 47

}  // namespace qvn::SelfTest
