// The presence's menu items and the dispatch of every identified item.
#include <iostream>

#include "base/config.h"
#include "desktop/backup/data-service.h"
#include "core/linux/status-notifier.h"
#include "core/presence/menu-dispatch.h"
#include "desktop/presence/resident.h"
#include "base/ids.h"
#include "desktop/shell/shell.h"

namespace qvn {
namespace {

// Main-menu items show their check marks through stateful actions.
constexpr const char* kRemindAction = "remind-menu";
constexpr const char* kAutostartAction = "autostart-menu";
constexpr const char* kMiniAction = "mini-menu";

// Null when no action of that name is on the application, which lets refreshChecks() skip it.
GSimpleAction* appAction(Shell& shell, const char* name) {
  GAction* a = g_action_map_lookup_action(G_ACTION_MAP(shell.app()), name);
  return a ? G_SIMPLE_ACTION(a) : nullptr;
}

GMenuItem* identifiedItem(const char* title, const std::string& id) {
  GMenuItem* it = g_menu_item_new(title, nullptr);
  g_menu_item_set_action_and_target_value(it, "app.menu-action", g_variant_new_string(id.c_str()));
  return it;
}

}  // namespace

// Adds the three actions with their starting states: the saved hours, the login entry as it
// stands, mini mode off. The handlers keep `this` as a bare pointer, so the Resident has to
// outlive the actions or at least their last activation.
void Resident::installActions() {
  GtkApplication* app = shell_.app();
  if (!app) return;
  struct StatefulAction {
    const char* name;
    const GVariantType* param;
    GVariant* state;
  };
  const StatefulAction actions[] = {
      {kRemindAction, G_VARIANT_TYPE_INT64, g_variant_new_int64(settings_.reminderHours)},
      {kAutostartAction, nullptr, g_variant_new_boolean(autostartEnabled())},
      {kMiniAction, nullptr, g_variant_new_boolean(FALSE)},
  };
  for (const auto& s : actions) {
    GSimpleAction* a = g_simple_action_new_stateful(s.name, s.param, s.state);
    // A connected handler replaces GSimpleAction's default of flipping a boolean state on
    // activation. The mark therefore stays put until refreshChecks() sets it from the real state,
    // also when the switch failed.
    g_signal_connect(a, "activate", G_CALLBACK(+[](GSimpleAction* action, GVariant* param, gpointer self) {
                       auto* r = static_cast<Resident*>(self);
                       std::string name = g_action_get_name(G_ACTION(action));
                       if (name == kRemindAction && param)
                         r->menuAction("remind-menu-" + std::to_string(g_variant_get_int64(param)));
                       else if (name == kAutostartAction) r->menuAction("autostart-menu");
                       else if (name == kMiniAction) r->menuAction("mini-menu");
                     }),
                     this);
    g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(a));
    g_object_unref(a);
  }
  // The list of accelerators has to end with a null pointer.
  const char* miniKeys[] = {"<Control><Shift>m", nullptr};
  gtk_application_set_accels_for_action(app, "app.mini-menu", miniKeys);
}

// The result is a submenu item with two sections, the intervals and the test notice; the caller
// owns the reference. `menuIDs` picks stateful actions for the main menu or string identifiers for
// the tray.
GMenuItem* Resident::makeRemindMenu(bool menuIDs) {
  GMenu* menu = g_menu_new();
  GMenu* intervals = g_menu_new();
  const std::pair<std::int64_t, const char*> rows[] = {
      {0, "オフ"}, {1, "1時間ごと（目安に届いていない日だけ）"}, {3, "3時間ごと（目安に届いていない日だけ）"}};
  for (const auto& [hours, title] : rows) {
    GMenuItem* it;
    if (menuIDs) {
      it = g_menu_item_new(title, nullptr);
      // All three rows share one action and differ in the target. With the state at 1, the row
      // with target 1 is marked, those with 0 and 3 are not.
      g_menu_item_set_action_and_target_value(it, "app.remind-menu", g_variant_new_int64(hours));
    } else {
      // The tray form puts the hours into the identifier: 3 becomes "remind-3".
      it = identifiedItem(title, "remind-" + std::to_string(hours));
    }
    g_menu_append_item(intervals, it);
    // The menu has copied the item's attributes, so this reference is no longer needed.
    g_object_unref(it);
  }
  g_menu_append_section(menu, nullptr, G_MENU_MODEL(intervals));
  g_object_unref(intervals);
  GMenu* test = g_menu_new();
  GMenuItem* t = identifiedItem("通知を試す", menuIDs ? "notify-test-menu" : "notify-test");
  g_menu_append_item(test, t);
  g_object_unref(t);
  g_menu_append_section(menu, nullptr, G_MENU_MODEL(test));
  g_object_unref(test);
  GMenuItem* top = g_menu_item_new_submenu("リマインド通知", G_MENU_MODEL(menu));
  g_object_unref(menu);
  return top;
}

GMenuItem* Resident::makeAutostartItem(bool menuIDs) {
  const char* title = "ログイン時に起動（ステータスエリアに常駐）";
  if (!menuIDs) return identifiedItem(title, "autostart");
  GMenuItem* it = g_menu_item_new(title, nullptr);
  // An action without a target and with a boolean state makes this a check item.
  g_menu_item_set_detailed_action(it, "app.autostart-menu");
  return it;
}

GMenuItem* Resident::makeMiniItem(bool menuIDs) {
  const char* title = "小窓モード（常に手前）";
  if (!menuIDs) return identifiedItem(title, "mini");
  GMenuItem* it = g_menu_item_new(title, nullptr);
  g_menu_item_set_detailed_action(it, "app.mini-menu");
  return it;
}

// Pulls every mark from its source instead of flipping it, so calling this once too often does no
// harm. Call it after any change to the reminder, the login entry or mini mode.
void Resident::refreshChecks() {
  if (GSimpleAction* a = appAction(shell_, kRemindAction))
    g_simple_action_set_state(a, g_variant_new_int64(settings_.reminderHours));
  if (GSimpleAction* a = appAction(shell_, kAutostartAction))
    g_simple_action_set_state(a, g_variant_new_boolean(autostartEnabled()));
  if (GSimpleAction* a = appAction(shell_, kMiniAction)) g_simple_action_set_state(a, g_variant_new_boolean(miniOn()));
  // The tray items are not bound to these actions, so the tray menu has to be told of the change
  // separately.
  if (statusItem_) statusItem_->menu().changed();
}

// The stateful actions arrive here with identifiers rebuilt by their handlers, such as
// "remind-menu-1". An identifier that does not resolve does nothing.
void Resident::menuAction(const std::string& id) {
  auto action = MenuDispatch::resolve(id);
  if (!action) return;
  using E = MenuDispatch::Effect;
  switch (action->effect) {
    case E::navigate: shell_.navigate(action->path); break;
    case E::show: shell_.show(); break;
    case E::hide: shell_.hide(); break;
    case E::setReminder: setReminder(action->hours); break;
    case E::toggleAutostart: toggleAutostart(); break;
    case E::testNotification: sendTestNotification([](TestResult) {}); break;
    case E::toggleMini: toggleMini(); break;
    case E::back:
      // Both the step in the history and showing the window depend on there being a web view.
      if (shell_.webView()) {
        shell_.goBack();
        shell_.show();
      }
      break;
    case E::forward:
      if (shell_.webView()) {
        shell_.goForward();
        shell_.show();
      }
      break;
    case E::openBrowser: shell_.openCurrentInBrowser(); break;
    case E::quit: g_application_quit(G_APPLICATION(shell_.app())); break;
    case E::dataBackup: shell_.data().backupNow(); break;
    case E::dataExport: shell_.data().exportBackup(); break;
    case E::dataImport: shell_.data().importBackup(); break;
    case E::dataReveal: shell_.data().revealBackups(); break;
    case E::authTrace: shell_.data().revealAuthTrace(); break;
    case E::restore: shell_.data().askRestore(action->name); break;
  }
}

// Saves first and changes the running state only after that, so a failed save leaves the old
// interval in force both on disk and in memory.
void Resident::setReminder(std::int64_t hours) {
  // Read the file afresh and change only this key: other writers' values stay.
  auto saved = Settings::update(Config::dataDir() / "settings.json", [&](Settings& s) { s.reminderHours = hours; });
  if (!saved) {
    // settings_ still holds the old hours, so this puts the marks back to them.
    refreshChecks();
    std::cerr << "[qvn] リマインド設定を保存できませんでした。設定は変更していません" << std::endl;
    return;
  }
  settings_.reminderHours = hours;
  // The new interval is counted from now. Otherwise, going from 3 hours to 1 two hours after a
  // notice would count those two hours as already waited.
  reminder_.lastNotice = Rules::nowMs();
  refreshChecks();
  shell_.qa("reminder " + std::to_string(hours) + "h");
  // Switching reminders off needs no permission. The answer is ignored: the chosen interval stays
  // saved even when permission is refused.
  if (hours > 0) requestAuthorization([](bool) {});
}

}  // namespace qvn
