// Thins a stream of progress reports for the page: one passes when more than 0.2 seconds
// went by since the last one that passed, or when it is the last (done equals total).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace qvn {

class ProgressThrottle {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds gap{200};

  bool pass(int64_t done, int64_t total, Clock::time_point now = Clock::now()) {
    if (last_ && now - *last_ <= gap && done != total) return false;
    last_ = now;
    return true;
  }

 private:
  std::optional<Clock::time_point> last_;  // none: the first report always passes
};

}  // namespace qvn
