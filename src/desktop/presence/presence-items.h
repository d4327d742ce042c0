// The presence's menu items for the tray (tray identifiers, dispatched
// through "app.menu-action") and the main menu (check marks through the
// stateful actions of check-actions.h).
#pragma once

#include <gio/gio.h>

namespace qvn::PresenceItems {

// The "リマインド通知" submenu item: the three intervals and the test notice.
GMenuItem* remindMenu(bool menuIDs);
GMenuItem* autostartItem(bool menuIDs);
GMenuItem* miniItem(bool menuIDs);

}  // namespace qvn::PresenceItems
