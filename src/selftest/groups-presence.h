// Self-check groups of the desktop presence's rules.
#pragma once

#include "selftest/checks.h"

namespace qvn::SelfTest {

void notifySyncReminders(Run& run);
void notifyReminderArgs(Run& run);
void notifyStatus(Run& run);
void openNotificationSettings(Run& run);
void quietHours(Run& run);
void reminderText(Run& run);
void hotkey(Run& run);

}  // namespace qvn::SelfTest
