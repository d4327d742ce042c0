// The site view's pending open, seen from its navigation decisions.
// WebKitGTK names no frame for a navigation, so a decision is tied to an open
// by when it was asked: before the open's page is in, only its own request and
// that request's redirects are the open's (anything else comes from the page
// still shown); after that, every navigation of its page is. A refusal stamped
// for an earlier open never ends a newer one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qvn {

class SiteOpenWatch {
 public:
  // A new open of `requested` (its address as the view reports it); the
  // caller has ended any earlier one. Answers the open's generation.
  std::uint64_t begin(std::string requested);
  void end() { open_.reset(); }
  bool pending() const { return open_.has_value(); }
  std::uint64_t generation() const { return open_ ? open_->generation : 0; }
  bool started() const { return open_ && open_->started; }

  void loadStarted();
  void loadCommitted();

  // The open a navigation decision belongs to, taken when WebKit asks (0: none).
  std::uint64_t stamp(const std::string& url, bool isRedirect);

  enum class Verdict {
    none,    // not the pending open's: noted only
    endNow,  // the open's own request or redirect: the open ends with it
    held,    // a navigation of the open's page: see answer()
  };
  Verdict refused(std::uint64_t stamp, const std::string& text);

  // Decisions still being checked (a name being resolved) hold the answer.
  void checkBegun(std::uint64_t stamp);
  void checkEnded(std::uint64_t stamp);

  // The open's load finished; then the page's sub-frames were counted.
  void loadFinished();
  void subFramesCounted(int count);
  bool finished() const { return open_ && open_->finished; }

  // Nothing while the answer is not settled; else the open's result: the
  // first refusal held from its page when that page has no sub-frame (it can
  // only have been the main frame's), otherwise none (the page loaded).
  std::optional<std::optional<std::string>> answer() const;

 private:
  struct Open {
    std::uint64_t generation = 0;
    bool started = false, committed = false, finished = false;
    std::optional<std::string> requested;
    std::optional<std::string> refusal;
    std::optional<int> subFrames;
    int checking = 0;
  };
  std::optional<Open> open_;
  std::uint64_t last_ = 0;
};

}  // namespace qvn
