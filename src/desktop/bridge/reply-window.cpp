/*
 * Limits concurrent reads by counting the places handed out. A read keeps its place as a shared
 * handle; when the last copy goes, a hop to the main thread lowers the count and starts the oldest
 * waiting read. A place can also be tied to a pipe, whose hang-up closes the descriptor and
 * releases the place.
 */
#include "desktop/bridge/reply-window.h"

#include <glib-unix.h>
#include <unistd.h>

namespace qvn {

void ReplyWindow::admit(std::function<void(Place)> start) {
  if (running_ >= places_) {
    waiting_.push_back(std::move(start));
    return;
  }
  ++running_;
  // The place goes back on the main thread, when its last holder lets go.
  struct Taken {
    // A watch, not a pointer: the last holder may outlive the window, and then nothing is freed.
    Watch<ReplyWindow> window;
    ~Taken() {
      toMain([window = window] {
        if (ReplyWindow* w = window.get()) w->freed();
      });
    }
  };
  start(std::make_shared<Taken>(life_.watch()));
}

void ReplyWindow::freed() {
  // Lowered before admit() so that the next read finds room: with 4 places taken the count goes
  // from 4 to 3 and back to 4.
  --running_;
  if (waiting_.empty()) return;
  auto next = std::move(waiting_.front());
  waiting_.pop_front();
  admit(std::move(next));
}

void ReplyWindow::holdUntilClosed(int fd, Place place) {
  struct Held {
    int fd;
    Place place;
  };
  g_unix_fd_add_full(
      G_PRIORITY_DEFAULT, fd, GIOCondition(G_IO_HUP | G_IO_ERR),
      [](gint, GIOCondition, gpointer) -> gboolean { return G_SOURCE_REMOVE; }, new Held{fd, std::move(place)},
      [](gpointer data) {
        auto* held = static_cast<Held*>(data);
        ::close(held->fd);
        delete held;
      });
}

}  // namespace qvn
