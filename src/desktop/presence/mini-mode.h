// Mini mode: the main window as a small window kept above the others.
#pragma once

#include <gtk/gtk.h>

#include <optional>
#include <utility>

namespace qvn {

class MiniMode {
 public:
  // Turns mini mode on or off for `window`; off restores the size it had.
  void toggle(GtkWindow* window);
  bool on() const { return restore_.has_value(); }
  // 3 while the window floats above others, else 0.
  int windowLevel() const { return on() ? 3 : 0; }

 private:
  std::optional<std::pair<int, int>> restore_;
};

}  // namespace qvn
