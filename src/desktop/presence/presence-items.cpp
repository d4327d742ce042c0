/*
 * Builds the reminder, login and mini-mode items in two forms, chosen by `menuIDs`. When true, the
 * items that carry a mark are bound to the stateful actions; when false, they send a string
 * identifier through "app.menu-action". Each public function returns a new reference that the
 * caller must release.
 */
#include "desktop/presence/presence-items.h"

#include <cstdint>
#include <string>
#include <utility>

#include "desktop/presence/check-actions.h"

namespace qvn::PresenceItems {
namespace {

GMenuItem* identifiedItem(const char* title, const std::string& id) {
  GMenuItem* it = g_menu_item_new(title, nullptr);
  g_menu_item_set_action_and_target_value(it, "app.menu-action", g_variant_new_string(id.c_str()));
  return it;
}

GMenuItem* checkedItem(const char* title, const char* action) {
  GMenuItem* it = g_menu_item_new(title, nullptr);
  g_menu_item_set_detailed_action(it, (std::string("app.") + action).c_str());
  return it;
}

}  // namespace

GMenuItem* remindMenu(bool menuIDs) {
  GMenu* menu = g_menu_new();
  GMenu* intervals = g_menu_new();
  const std::pair<std::int64_t, const char*> rows[] = {
      {0, "オフ"}, {1, "1時間ごと（目安に届いていない日だけ）"}, {3, "3時間ごと（目安に届いていない日だけ）"}};
  for (const auto& [hours, title] : rows) {
    GMenuItem* it;
    if (menuIDs) {
      it = g_menu_item_new(title, nullptr);
      // The row whose target equals the action's state is shown as chosen: with state 3, only the
      // three-hour row.
      g_menu_item_set_action_and_target_value(it, (std::string("app.") + CheckActions::remind).c_str(),
                                              g_variant_new_int64(hours));
    } else {
      it = identifiedItem(title, "remind-" + std::to_string(hours));
    }
    g_menu_append_item(intervals, it);
    // g_menu_append_item copies the item's attributes and links, so the item itself can go.
    g_object_unref(it);
  }
  g_menu_append_section(menu, nullptr, G_MENU_MODEL(intervals));
  g_object_unref(intervals);
  GMenu* test = g_menu_new();
  // The test is a plain command without a mark, so both forms use "app.menu-action" and differ
  // only in the identifier.
  GMenuItem* t = identifiedItem("通知を試す", menuIDs ? "notify-test-menu" : "notify-test");
  g_menu_append_item(test, t);
  g_object_unref(t);
  g_menu_append_section(menu, nullptr, G_MENU_MODEL(test));
  g_object_unref(test);
  GMenuItem* top = g_menu_item_new_submenu("リマインド通知", G_MENU_MODEL(menu));
  g_object_unref(menu);
  return top;
}

GMenuItem* autostartItem(bool menuIDs) {
  const char* title = "ログイン時に起動（ステータスエリアに常駐）";
  return menuIDs ? checkedItem(title, CheckActions::autostart) : identifiedItem(title, "autostart");
}

GMenuItem* miniItem(bool menuIDs) {
  const char* title = "小窓モード（常に手前）";
  return menuIDs ? checkedItem(title, CheckActions::mini) : identifiedItem(title, "mini");
}

}  // namespace qvn::PresenceItems
