// Mini mode, start at login and the global hotkey.
#include <iostream>

#include "base/config.h"
#include "core/linux/autostart.h"
#include "core/linux/status-notifier.h"
#include "desktop/linux/x11-hotkey.h"
#include "core/presence/hotkey-combo.h"
#include "desktop/presence/resident.h"
#include "desktop/shell/shell.h"

namespace qvn {
namespace {

// Window size in mini mode, in the units gtk_window_resize() takes.
constexpr int kMiniW = 440;
constexpr int kMiniH = 780;

}  // namespace

void Resident::toggleMini() {
  GtkWindow* w = shell_.window();
  if (!w) return;
  // An empty miniRestore_ means full size, so it is both the mode flag and the way back. A 1200 x
  // 800 window is stored as {1200, 800} and shrunk to 440 x 780; the next call resizes it to 1200
  // x 800 and empties the field.
  if (!miniRestore_) {
    int width = 0, height = 0;
    gtk_window_get_size(w, &width, &height);
    miniRestore_ = {width, height};
    // The menu bar lives inside the window on Linux and is wider than the
    // small window: it steps aside so the page gets the whole 440 x 780.
    if (GTK_IS_APPLICATION_WINDOW(w)) gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(w), FALSE);
    gtk_window_set_keep_above(w, TRUE);
    gtk_window_resize(w, kMiniW, kMiniH);
  } else {
    gtk_window_set_keep_above(w, FALSE);
    if (GTK_IS_APPLICATION_WINDOW(w)) gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(w), TRUE);
    gtk_window_resize(w, miniRestore_->first, miniRestore_->second);
    // Cleared last, because the resize above still reads the stored size.
    miniRestore_.reset();
  }
  refreshChecks();
  shell_.show();
  shell_.qa(std::string("mini ") + (miniOn() ? "true" : "false"));
}

std::string Resident::autostartStatusName() {
  return Autostart::status(Autostart::entryPath(), Autostart::programPath());
}

bool Resident::autostartEnabled() const { return autostartStatusName() == "enabled"; }

std::optional<std::string> Resident::setAutostart(bool on) {
  auto error = on ? Autostart::enable(Autostart::entryPath(), Autostart::programPath(), Config::bundleID())
                  : Autostart::disable(Autostart::entryPath());
  if (error) std::cerr << "[qvn] ログイン時の起動を切り替えられなかった: " << *error << std::endl;
  return error;
}

void Resident::toggleAutostart() {
  // The returned error is dropped here: setAutostart() has already logged it, and the checks below
  // read the state again, so a failed switch does not show as done.
  setAutostart(!autostartEnabled());
  refreshChecks();
  shell_.qa(std::string("autostart ") + (autostartEnabled() ? "true" : "false"));
}

void Resident::syncAutostartChecks() { refreshChecks(); }

void Resident::registerHotkey() {
  // Cleared first, so that each early return below leaves it false.
  hotkeyRegistered_ = false;
  const std::string& text = settings_.hotkey;
  if (text.empty()) return;
  auto key = HotkeySpec::parse(text);
  if (!key) {
    std::cerr << "[qvn] 全体キー " << text << " を読めなかった" << std::endl;
    return;
  }
  // Set before the grab and kept if the grab fails, so fireHotkeyForTest() runs the same handler
  // without a registered key.
  onPress_ = [weak = self_] {
    Resident* r = *weak;
    if (!r) return;
    r->shell_.qa("hotkey");
    r->toggleMain();
  };
  // The grab looks up onPress_ at each press instead of holding the handler itself, and does
  // nothing once the shared pointer reads null.
  auto error = X11Hotkey::grab(*key, [weak = self_] {
    if (*weak && (*weak)->onPress_) (*weak)->onPress_();
  });
  if (error) {
    std::cerr << "[qvn] 全体キー " << text << " を登録できなかった（" << *error << "）" << std::endl;
    return;
  }
  hotkeyRegistered_ = true;
  shell_.qa("hotkey registered " + text);
}

void Resident::fireHotkeyForTest() {
  if (onPress_) onPress_();
}

}  // namespace qvn
