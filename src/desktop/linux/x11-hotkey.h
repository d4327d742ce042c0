// A system-wide key grabbed on the X11 root window (XWayland on Wayland
// sessions). The only file that includes Xlib.
#pragma once

#include <gdk/gdk.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/presence/hotkey-combo.h"

namespace qvn::X11Hotkey {

// What the X server said at a press: the window that had the keyboard focus.
// While the grab lasts GTK counts every window of ours as inactive, so only
// this tells whether the press came while our window was in front.
struct Press {
  unsigned long focus = 0;  // an X window id; 0 (None) or 1 (PointerRoot) when none
  std::uint32_t time = 0;   // the press's X server time
};

// Grabs the key for every Caps Lock and Num Lock combination; a press runs
// `onPress` later on the main loop. Nothing on success, else the X error
// code (BadAccess when another program holds the key) or a reason.
std::optional<std::string> grab(const HotkeySpec::Key& key, std::function<void(const Press&)> onPress);
void ungrab();

// Whether the keyboard focus of `press` was in `window` or a window inside
// it; nothing when the press names no window or the root window (keys then
// follow the pointer).
std::optional<bool> focusWithin(const Press& press, GdkWindow* window);

// For the scripted self-check: grabs `key` from a second connection to the
// X server, then tries our own grab of it (which replaces any grab we
// held) and releases both; the error our grab reported, or nothing.
std::optional<std::string> grabWhileHeldElsewhere(const HotkeySpec::Key& key);

}  // namespace qvn::X11Hotkey
