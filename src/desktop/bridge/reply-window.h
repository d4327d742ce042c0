// How many file reads the page may have under way at once. A read's reply
// leaves this process in a side file, but the machine keeps the file until
// the page's side has made page text of it, and the web process takes such
// replies more slowly than the workers make them: a page asking for hundreds
// of large reads at once would fill the memory with replies waiting there.
// So only a few reads run at a time, each until the page's side has let go
// of its reply; the others wait here as the small requests they are.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>

#include "base/main-hop.h"

namespace qvn {

class ReplyWindow {
 public:
  // A read's place in the window: free again once the last copy is gone.
  using Place = std::shared_ptr<void>;

  explicit ReplyWindow(std::size_t places) : places_(places) {}
  ReplyWindow(const ReplyWindow&) = delete;
  ReplyWindow& operator=(const ReplyWindow&) = delete;

  // Runs `start` with a place now when one is free, else once one is.
  void admit(std::function<void(Place)> start);
  std::size_t running() const { return running_; }
  std::size_t waiting() const { return waiting_.size(); }

  // Keeps `place` until the other end of `fd` (a pipe's read end, taken over)
  // has closed: the write end travels with a reply and closes with it.
  static void holdUntilClosed(int fd, Place place);

 private:
  void freed();

  const std::size_t places_;
  std::size_t running_ = 0;
  std::deque<std::function<void(Place)>> waiting_;
  Lifetime<ReplyWindow> life_{this};
};

}  // namespace qvn
