// Menu identifiers and what each one does. Every identified item of the
// main menu, the tray menu and the data menu is resolved here.
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qvn::MenuDispatch {

enum class Effect {
  navigate,  // path
  show,
  hide,
  setReminder,  // hours
  toggleAutostart,
  testNotification,
  toggleMini,
  back,
  forward,
  openBrowser,
  quit,
  dataBackup,
  dataExport,
  dataImport,
  dataReveal,
  authTrace,
  restore,  // name (may be empty)
};

struct Action {
  Effect effect = Effect::show;
  std::string path = {};
  std::int64_t hours = 0;
  std::string name = {};
  bool operator==(const Action&) const = default;
};

// Exact, case-sensitive match; only "restore:" is a prefix. Anything else
// is ignored (nothing).
std::optional<Action> resolve(std::string_view id);

// A menu item that sends `id` to the dispatch (the application action
// "menu-action"); the caller owns it.
GMenuItem* item(const char* title, const char* id);

}  // namespace qvn::MenuDispatch
