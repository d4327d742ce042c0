// Self-check groups of the desktop presence's rules.
#pragma once

#include "selfcheck/checks.h"

namespace qvn::SelfTest {

void groupNotifySyncReminders(Run& run);
void groupNotifyReminderArgs(Run& run);
void groupNotifyStatus(Run& run);
void groupOpenNotificationSettings(Run& run);
void groupQuietHours(Run& run);
void groupReminderText(Run& run);
void groupHotkey(Run& run);

}  // namespace qvn::SelfTest
