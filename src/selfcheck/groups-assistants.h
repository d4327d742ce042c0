// Self-check groups of the AI assistants' rules.
#pragma once

#include "selfcheck/checks.h"

namespace qvn::SelfTest {

void groupOwnKeyShape(Run& run);       // 11
void groupOwnKeyModel(Run& run);       // 12
void groupOwnKeyBearer(Run& run);      // 13
void groupOwnKeyPaths(Run& run);       // 14
void groupOwnKeyHeaders(Run& run);     // 15
void groupOwnCliArgs(Run& run);        // 16
void groupOwnCliModel(Run& run);       // 17
void groupOwnCliEnv(Run& run);         // 18
void groupOwnCliParseFirst(Run& run);  // 19, its first case
void groupOwnCliFind(Run& run);        // 20
void groupOwnCliPrompt(Run& run);      // 21
void groupOwnCliParseRest(Run& run);   // 19, its other cases, right after 21

}  // namespace qvn::SelfTest
