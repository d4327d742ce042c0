// Self-check groups of the agent's folder rules and its range reads.
#pragma once

#include "selfcheck/checks.h"

namespace qvn::SelfTest {

void groupAgentRelPath(Run& run);
void groupAgentRoot(Run& run);
void groupAgentKind(Run& run);
void groupAgentInside(Run& run);
void groupAgentExcludedName(Run& run);
// Works on a folder of its own in the temporary directory, removed afterwards.
void groupAgentReadRange(Run& run);

}  // namespace qvn::SelfTest
