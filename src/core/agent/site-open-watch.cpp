/*
 * Follows one pending open from request to result. `stamp` ties a navigation decision to the
 * open's generation, and `refused`, `checkBegun` and `checkEnded` act only while that stamp still
 * matches. The load must be reported as started before a commit or finish counts, and as finished
 * before a sub-frame count does.
 */
#include "core/agent/site-open-watch.h"

namespace qvn {

std::uint64_t SiteOpenWatch::begin(std::string requested) {
  open_ = Open{};
  // Counts from 1, which leaves 0 free to mean no open.
  open_->generation = ++last_;
  open_->requested = std::move(requested);
  return open_->generation;
}

void SiteOpenWatch::loadStarted() {
  if (open_) open_->started = true;
}

void SiteOpenWatch::loadCommitted() {
  if (open_ && open_->started) open_->committed = true;
}

std::uint64_t SiteOpenWatch::stamp(const std::string& url, bool isRedirect) {
  if (!open_) return 0;
  if (open_->committed) return open_->generation;
  if (open_->requested && url == *open_->requested) {
    // Spent on first use: before the commit, a second navigation to the same address is matched
    // only as a redirect.
    open_->requested.reset();
    return open_->generation;
  }
  // Redirects of the open's own load; the earlier page's loads were stopped when it started.
  if (open_->started && isRedirect) return open_->generation;
  return 0;
}

SiteOpenWatch::Verdict SiteOpenWatch::refused(std::uint64_t stamp, const std::string& text) {
  if (!open_ || stamp == 0 || stamp != open_->generation) return Verdict::none;
  if (!open_->committed) return Verdict::endNow;
  if (!open_->refusal) open_->refusal = text;
  return Verdict::held;
}

void SiteOpenWatch::checkBegun(std::uint64_t stamp) {
  if (open_ && stamp != 0 && stamp == open_->generation) ++open_->checking;
}

void SiteOpenWatch::checkEnded(std::uint64_t stamp) {
  if (open_ && stamp != 0 && stamp == open_->generation && open_->checking > 0) --open_->checking;
}

void SiteOpenWatch::loadFinished() {
  if (open_ && open_->started) open_->finished = true;
}

void SiteOpenWatch::subFramesCounted(int count) {
  if (open_ && open_->finished) open_->subFrames = count;
}

std::optional<std::optional<std::string>> SiteOpenWatch::answer() const {
  if (!open_ || !open_->finished || !open_->subFrames || open_->checking > 0) return std::nullopt;
  // A held refusal with 2 sub-frames counts as loaded, since it may have been a sub-frame's; with
  // 0 it is returned.
  if (open_->refusal && *open_->subFrames == 0) return std::optional<std::string>(open_->refusal);
  return std::optional<std::string>();
}

}  // namespace qvn
