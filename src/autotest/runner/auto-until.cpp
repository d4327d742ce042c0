#include "autotest/runner/auto-until.h"

namespace qvn::AutoTest {

Task<bool> until(double seconds, std::function<Task<bool>()> condition) {
  // The monotonic clock: a wall-clock step must not stretch or cut a wait.
  const gint64 deadline = g_get_monotonic_time() + static_cast<gint64>(seconds * G_USEC_PER_SEC);
  while (g_get_monotonic_time() < deadline) {
    if (co_await condition()) co_return true;
    co_await sleepFor(pollInterval);
  }
  co_return co_await condition();
}

Task<bool> until(double seconds, std::function<bool()> condition) {
  return until(seconds, [condition = std::move(condition)]() -> Task<bool> { co_return condition(); });
}

Task<> settle() { co_await sleepFor(std::chrono::milliseconds(1500)); }

}  // namespace qvn::AutoTest
