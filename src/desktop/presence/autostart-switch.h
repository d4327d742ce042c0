// Start at login: the XDG autostart entry that launches the application
// hidden when the user logs in.
#pragma once

#include <optional>
#include <string>

namespace qvn::AutostartSwitch {

// "enabled", "notRegistered" or "notFound", as the entry stands now.
std::string statusName();
bool enabled();
// Writes or removes the entry; the reason, logged, when that failed.
std::optional<std::string> set(bool on);

}  // namespace qvn::AutostartSwitch
