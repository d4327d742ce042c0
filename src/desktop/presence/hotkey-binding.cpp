/*
 * Ties one hotkey text to one action: the text is parsed, the key grabbed, and a press runs the
 * stored action with the X server's data, while press() runs it with null.
 */
#include "desktop/presence/hotkey-binding.h"

#include <iostream>

#include "core/presence/hotkey-combo.h"

namespace qvn {

bool HotkeyBinding::bind(const std::string& text, Action onPress) {
  registered_ = false;
  if (text.empty()) return false;
  auto key = HotkeySpec::parse(text);
  if (!key) {
    std::cerr << "[qvn] 全体キー " << text << " を読めなかった" << std::endl;
    return false;
  }
  onPress_ = std::move(onPress);
  // The grab is released in unbind(), at the latest in the destructor.
  auto error = X11Hotkey::grab(*key, [this](const X11Hotkey::Press& p) {
    if (onPress_) onPress_(&p);
  });
  if (error) {
    std::cerr << "[qvn] 全体キー " << text << " を登録できなかった（" << *error << "）" << std::endl;
    return false;
  }
  registered_ = true;
  return true;
}

void HotkeyBinding::unbind() {
  // onPress_ is stored before the grab is tried, so a failed grab is released here too.
  if (registered_ || onPress_) X11Hotkey::ungrab();
  onPress_ = nullptr;
}

void HotkeyBinding::press() {
  if (onPress_) onPress_(nullptr);
}

}  // namespace qvn
