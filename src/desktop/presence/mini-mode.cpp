#include "desktop/presence/mini-mode.h"

namespace qvn {
namespace {

constexpr int kMiniW = 440;
constexpr int kMiniH = 780;

}  // namespace

void MiniMode::toggle(GtkWindow* w) {
  if (!restore_) {
    int width = 0, height = 0;
    gtk_window_get_size(w, &width, &height);
    restore_ = {width, height};
    // The menu bar stays: inside the window on Linux, it is the visible way
    // back out of mini mode, also where no status area shows the tray menu.
    gtk_window_set_keep_above(w, TRUE);
    gtk_window_resize(w, kMiniW, kMiniH);
  } else {
    gtk_window_set_keep_above(w, FALSE);
    gtk_window_resize(w, restore_->first, restore_->second);
    restore_.reset();
  }
}

}  // namespace qvn
