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
    // The menu bar lives inside the window on Linux and is wider than the
    // small window: it steps aside so the page gets the whole 440 x 780.
    if (GTK_IS_APPLICATION_WINDOW(w)) gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(w), FALSE);
    gtk_window_set_keep_above(w, TRUE);
    gtk_window_resize(w, kMiniW, kMiniH);
  } else {
    gtk_window_set_keep_above(w, FALSE);
    if (GTK_IS_APPLICATION_WINDOW(w)) gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(w), TRUE);
    gtk_window_resize(w, restore_->first, restore_->second);
    restore_.reset();
  }
}

}  // namespace qvn
