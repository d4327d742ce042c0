// The global hotkey of the settings, bound to an action on the X server.
#pragma once

#include <functional>
#include <string>

#include "desktop/linux/x11-hotkey.h"

namespace qvn {

class HotkeyBinding {
 public:
  HotkeyBinding() = default;
  ~HotkeyBinding() { unbind(); }
  HotkeyBinding(const HotkeyBinding&) = delete;
  HotkeyBinding& operator=(const HotkeyBinding&) = delete;

  // A press hands over what the X server said at it; nothing for a press
  // that came not from the key (the scripted self-check's).
  using Action = std::function<void(const X11Hotkey::Press*)>;

  // Binds the hotkey `text` (the settings' notation) to `onPress`, replacing
  // any earlier binding; false, with the reason logged, when the text cannot
  // be read or the key cannot be grabbed.
  bool bind(const std::string& text, Action onPress);
  void unbind();
  bool registered() const { return registered_; }
  // Runs the bound action as a key press would.
  void press();

 private:
  Action onPress_;
  bool registered_ = false;
};

}  // namespace qvn
