// Self-check groups of the backup rules and the backup store.
#pragma once

#include "selftest/checks.h"

namespace qvn::SelfTest {

void backupName(Run& run);
void backupValidate(Run& run);
void restoreLabel(Run& run);
void backupKeep(Run& run);
void jobTTL(Run& run);
void jobMessage(Run& run);
void generations(Run& run);

}  // namespace qvn::SelfTest
