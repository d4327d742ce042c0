// The stateful application actions through which the main menu's reminder,
// start-at-login and mini-mode items show their check marks.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <string>

namespace qvn::CheckActions {

inline constexpr const char* remind = "remind-menu";
inline constexpr const char* autostart = "autostart-menu";
inline constexpr const char* mini = "mini-menu";

struct State {
  std::int64_t reminderHours = 0;
  bool autostart = false;
  bool mini = false;
};

// Adds the actions to `app`; activating one hands its menu identifier
// ("remind-menu-<hours>", "autostart-menu", "mini-menu") to `dispatch`.
void install(GtkApplication* app, const State& state, std::function<void(const std::string&)> dispatch);
// Moves the check marks to `state`.
void show(GtkApplication* app, const State& state);

}  // namespace qvn::CheckActions
