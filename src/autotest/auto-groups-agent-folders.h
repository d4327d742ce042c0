// Scenario group of the agent's folders (m): the page's agent picks the fixture folder, lists it,
// reads text, PDF and byte ranges, is refused everything outside, secret or
// of another kind, and forgets the folder; the grant survives a new store.
#pragma once

#include "autotest/agent-test.h"

namespace qvn::AgentTest {

Task<> agentFolders(Run& run);

}  // namespace qvn::AgentTest
