/*
 * Turns launch at login on and off through a single autostart entry; nothing is cached here, so
 * the state is read anew at every call and set() returns the failure after logging it.
 */
#include "desktop/presence/autostart-switch.h"

#include <iostream>

#include "base/config.h"
#include "core/linux/autostart.h"

namespace qvn::AutostartSwitch {

std::string statusName() { return Autostart::status(Autostart::entryPath(), Autostart::programPath()); }

bool enabled() { return statusName() == "enabled"; }

std::optional<std::string> set(bool on) {
  auto error = on ? Autostart::enable(Autostart::entryPath(), Autostart::programPath(), Config::bundleID())
                  : Autostart::disable(Autostart::entryPath());
  if (error) std::cerr << "[qvn] ログイン時の起動を切り替えられなかった: " << *error << std::endl;
  return error;
}

}  // namespace qvn::AutostartSwitch
