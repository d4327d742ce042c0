// Self-check groups of the study status and the address rules.
#pragma once

#include "selfcheck/checks.h"

namespace qvn::SelfTest {

void groupStatusUpdatedAt(Run& run);  // 1
void groupMicAllowed(Run& run);       // 6
void groupPrivacyURL(Run& run);       // 7
void groupUpdateFeed(Run& run);       // 8
void groupUpdateKey(Run& run);        // 9
void groupStaysInside(Run& run);      // 23
void groupStatusFresh(Run& run);      // 30
void groupStatusLine(Run& run);       // 31

}  // namespace qvn::SelfTest
