/*
 * Carries a command through a menu as a plain string. item() builds a menu item whose action
 * target is the id, and resolve() turns such an id back into an Action, searching the table first
 * and trying the "restore:" prefix after it.
 */
#include "core/presence/menu-dispatch.h"

#include <array>

namespace qvn::MenuDispatch {
namespace {

struct Row {
  std::string_view id;
  Effect effect;
  std::string_view path;
  std::int64_t hours;
};

// Several ids may share one effect: "remind-3" and "remind-menu-3" both give setReminder with
// hours 3. Keep the array size equal to the number of rows; a surplus element would have an empty
// id and make resolve("") succeed.
constexpr std::array<Row, 31> kRows{{
    {"open-quiz", Effect::navigate, "/", 0},
    {"nav-quiz", Effect::navigate, "/", 0},
    {"open-log", Effect::navigate, "/log", 0},
    {"nav-log", Effect::navigate, "/log", 0},
    {"open-plan", Effect::navigate, "/dashboard", 0},
    {"nav-plan", Effect::navigate, "/dashboard", 0},
    {"nav-ranking", Effect::navigate, "/ranking", 0},
    {"nav-account", Effect::navigate, "/account", 0},
    {"show", Effect::show, "", 0},
    {"hide", Effect::hide, "", 0},
    {"remind-0", Effect::setReminder, "", 0},
    {"remind-menu-0", Effect::setReminder, "", 0},
    {"remind-1", Effect::setReminder, "", 1},
    {"remind-menu-1", Effect::setReminder, "", 1},
    {"remind-3", Effect::setReminder, "", 3},
    {"remind-menu-3", Effect::setReminder, "", 3},
    {"autostart", Effect::toggleAutostart, "", 0},
    {"autostart-menu", Effect::toggleAutostart, "", 0},
    {"notify-test", Effect::testNotification, "", 0},
    {"notify-test-menu", Effect::testNotification, "", 0},
    {"mini", Effect::toggleMini, "", 0},
    {"mini-menu", Effect::toggleMini, "", 0},
    {"back", Effect::back, "", 0},
    {"forward", Effect::forward, "", 0},
    {"open-browser", Effect::openBrowser, "", 0},
    {"quit", Effect::quit, "", 0},
    {"data-backup", Effect::dataBackup, "", 0},
    {"data-export", Effect::dataExport, "", 0},
    {"data-import", Effect::dataImport, "", 0},
    {"data-reveal", Effect::dataReveal, "", 0},
    {"auth-trace", Effect::authTrace, "", 0},
}};

constexpr std::string_view kRestore = "restore:";

}  // namespace

std::optional<Action> resolve(std::string_view id) {
  for (const auto& r : kRows)
    if (r.id == id) return Action{r.effect, std::string(r.path), r.hours, {}};
  // "restore:abc" gives the name "abc"; a bare "restore:" still resolves, with an empty name.
  if (id.starts_with(kRestore)) return Action{Effect::restore, {}, 0, std::string(id.substr(kRestore.size()))};
  return std::nullopt;
}

GMenuItem* item(const char* title, const char* id) {
  GMenuItem* it = g_menu_item_new(title, nullptr);
  // Action and target are set separately, so the id needs no escaping as it would in a detailed
  // action string. The new variant is floating and the item takes it over, so nothing is released
  // here.
  g_menu_item_set_action_and_target_value(it, "app.menu-action", g_variant_new_string(id));
  return it;
}

}  // namespace qvn::MenuDispatch
