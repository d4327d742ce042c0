// Scenario group of the site browser (n): the guarded site browser driven through the page-side
// agent API: isolation from the shell and the main page, the reading stops,
// refused downloads, uploads and addresses, the pop-ups, docking and placing,
// the site events and forgetting the sites' logins.
#pragma once

#include "autotest/agent-test.h"

namespace qvn::AgentTest {

Task<> siteBrowser(Run& run);

}  // namespace qvn::AgentTest
