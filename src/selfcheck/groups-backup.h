// Self-check groups of the backup rules and the backup store.
#pragma once

#include "selfcheck/checks.h"

namespace qvn::SelfTest {

void groupBackupName(Run& run);
void groupBackupValidate(Run& run);
void groupRestoreLabel(Run& run);
void groupBackupKeep(Run& run);
void groupJobTTL(Run& run);
void groupJobMessage(Run& run);
void groupGenerations(Run& run);

}  // namespace qvn::SelfTest
