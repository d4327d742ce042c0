// The global hotkey of the settings, bound to an action on the X server.
#pragma once

#include <functional>
#include <string>

namespace qvn {

class HotkeyBinding {
 public:
  HotkeyBinding() = default;
  ~HotkeyBinding() { unbind(); }
  HotkeyBinding(const HotkeyBinding&) = delete;
  HotkeyBinding& operator=(const HotkeyBinding&) = delete;

  // Binds the hotkey `text` (the settings' notation) to `onPress`, replacing
  // any earlier binding; false, with the reason logged, when the text cannot
  // be read or the key cannot be grabbed.
  bool bind(const std::string& text, std::function<void()> onPress);
  void unbind();
  bool registered() const { return registered_; }
  // Runs the bound action as a key press would.
  void press();

 private:
  std::function<void()> onPress_;
  bool registered_ = false;
};

}  // namespace qvn
