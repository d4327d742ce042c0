#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

#include "autotest/runner/auto-task.h"
#include "autotest/runner/auto-until.h"

namespace qvn::AutoTest {
namespace {

// Runs a task on the default main context until it has ended.
template <class T>
T runLoop(Task<T> task) {
  std::optional<T> out;
  bool ended = false;
  auto wrap = [](Task<T> t, std::optional<T>& o) -> Task<> { o = co_await std::move(t); };
  spawn(wrap(std::move(task), out), [&](std::exception_ptr) { ended = true; });
  while (!ended) g_main_context_iteration(nullptr, TRUE);
  return *out;
}

double secondsSince(gint64 start) { return double(g_get_monotonic_time() - start) / G_USEC_PER_SEC; }

TEST(AutoUntil, TrueAtFirstTryReturnsWithoutSleeping) {
  int tries = 0;
  gint64 start = g_get_monotonic_time();
  EXPECT_TRUE(runLoop(until(5, [&] { return ++tries > 0; })));
  EXPECT_EQ(tries, 1);
  EXPECT_LT(secondsSince(start), 0.05);
}

TEST(AutoUntil, FalseThroughoutGivesFalseAfterTheDeadline) {
  int tries = 0;
  gint64 start = g_get_monotonic_time();
  EXPECT_FALSE(runLoop(until(0.5, [&] { return ++tries < 0; })));
  double took = secondsSince(start);
  EXPECT_GE(took, 0.5);
  EXPECT_LT(took, 2.0);
  // About every 100 ms, and once more after the deadline.
  EXPECT_GE(tries, 4);
  EXPECT_LE(tries, 7);
}

TEST(AutoUntil, TurningTrueDuringTheLastSleepIsSeen) {
  int tries = 0;
  gint64 start = g_get_monotonic_time();
  // Tries at about 0, 0.1 and 0.2 s; true from 0.25 s on; the last sleep
  // crosses the 0.3 s deadline, and only the try after it sees the change.
  bool ok = runLoop(until(0.3, [&] {
    ++tries;
    return secondsSince(start) >= 0.25;
  }));
  EXPECT_TRUE(ok);
  EXPECT_GE(secondsSince(start), 0.3);
}

TEST(AutoUntil, AsynchronousConditionAndOtherWorkGoOnMeanwhile) {
  // A timer of the main loop keeps firing while the condition is polled: it is
  // what turns the condition true.
  int fired = 0;
  guint id = g_timeout_add(
      30, [](gpointer p) -> gboolean { return ++*static_cast<int*>(p) < 100; }, &fired);
  bool ok = runLoop(until(3, [&]() -> Task<bool> {
    co_await sleepFor(std::chrono::milliseconds(10));
    co_return fired >= 5;
  }));
  g_source_remove(id);
  EXPECT_TRUE(ok);
  EXPECT_GE(fired, 5);
}

TEST(AutoTask, ValuesAndErrorsReachTheAwaiter) {
  auto inner = [](int v) -> Task<int> {
    co_await sleepFor(std::chrono::milliseconds(1));
    if (v < 0) throw std::runtime_error("negative");
    co_return v * 2;
  };
  auto outer = [&]() -> Task<std::string> {
    std::string seen;
    for (int v : {1, -1, 3}) {
      try {
        seen += std::to_string(co_await inner(v)) + " ";
      } catch (const std::exception& e) {
        seen += std::string(e.what()) + " ";
      }
    }
    co_return seen;
  };
  EXPECT_EQ(runLoop(outer()), "2 negative 6 ");
}

TEST(AutoTask, EscapingErrorReachesDone) {
  auto failing = []() -> Task<> {
    co_await sleepFor(std::chrono::milliseconds(1));
    throw std::runtime_error("boom");
  };
  bool ended = false;
  std::string what;
  spawn(failing(), [&](std::exception_ptr e) {
    ended = true;
    try {
      if (e) std::rethrow_exception(e);
    } catch (const std::exception& x) {
      what = x.what();
    }
  });
  while (!ended) g_main_context_iteration(nullptr, TRUE);
  EXPECT_EQ(what, "boom");
}

}  // namespace
}  // namespace qvn::AutoTest
