// Scenario groups of the desktop presence: the status-bar item, tray and
// main menus, launcher badge, mini mode and hotkey (i), the test
// notification (j) and start at login (k).
#pragma once

#include "autotest/auto-test.h"

namespace qvn::AutoTest {

Task<> statusItemAndMenus(Run& run);
Task<> notifications(Run& run);
Task<> startAtLogin(Run& run);

}  // namespace qvn::AutoTest
