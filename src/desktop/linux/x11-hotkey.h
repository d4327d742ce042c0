// A system-wide key grabbed on the X11 root window (XWayland on Wayland
// sessions). The only file that includes Xlib.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/presence/hotkey-combo.h"

namespace qvn::X11Hotkey {

// Grabs the key for every Caps Lock and Num Lock combination; a press runs
// `onPress` later on the main loop. Nothing on success, else the X error
// code (BadAccess when another program holds the key) or a reason.
std::optional<std::string> grab(const HotkeySpec::Key& key, std::function<void()> onPress);
void ungrab();

// For the scripted self-check: grabs `key` from a second connection to the
// X server, then tries our own grab of it (which replaces any grab we
// held) and releases both; the error our grab reported, or nothing.
std::optional<std::string> grabWhileHeldElsewhere(const HotkeySpec::Key& key);

}  // namespace qvn::X11Hotkey
