/*
 * Checks how many admitted reads run at once and when a waiting one starts. Reads gives the window
 * its callbacks and stores the Place each receives; once the last copy of a Place is dropped, the
 * next waiting read gets its turn. That start may come after the reset returns, so the tests poll
 * with waitFor.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <vector>

#include "core/bridge/reply-window.h"
#include "test-support.h"

namespace qvn {
namespace {

// Starts `n` reads; started[i] holds read i's place once it has started.
struct Reads {
  // The slots exist before the first admit, because a read that finds a free place is started
  // inside that call.
  explicit Reads(ReplyWindow& window, int n) : started(n) {
    for (int i = 0; i < n; ++i) window.admit([this, i](ReplyWindow::Place p) { started[i] = std::move(p); });
  }
  std::vector<int> running() const {
    std::vector<int> ids;
    for (std::size_t i = 0; i < started.size(); ++i)
      if (started[i]) ids.push_back(static_cast<int>(i));
    return ids;
  }
  std::vector<ReplyWindow::Place> started;
};

TEST(ReplyWindow, OnlyThePlacesRunAndTheRestStartInTurnAsPlacesFree) {
  ReplyWindow window(2);
  Reads reads(window, 5);
  EXPECT_EQ(reads.running(), (std::vector<int>{0, 1}));
  EXPECT_EQ(window.waiting(), 3u);

  // A copy still held keeps the place.
  auto copy = reads.started[1];
  reads.started[1].reset();
  // A condition that stays false makes this a plain pause, giving an unwanted start time to show.
  test::waitFor([] { return false; }, 0.05);
  EXPECT_EQ(reads.running(), (std::vector<int>{0}));
  copy.reset();
  ASSERT_TRUE(test::waitFor([&] { return reads.started[2] != nullptr; }));
  EXPECT_EQ(reads.running(), (std::vector<int>{0, 2}));

  reads.started[0].reset();
  reads.started[2].reset();
  ASSERT_TRUE(test::waitFor([&] { return reads.running() == std::vector<int>{3, 4}; }));
  EXPECT_EQ(window.waiting(), 0u);
  EXPECT_EQ(window.running(), 2u);
}

TEST(ReplyWindow, APlaceHeldByAPipeIsFreedWhenItsOtherEndCloses) {
  ReplyWindow window(1);
  Reads reads(window, 2);
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ReplyWindow::holdUntilClosed(ends[0], std::move(reads.started[0]));
  test::waitFor([] { return false; }, 0.1);
  EXPECT_EQ(reads.started[1], nullptr);  // the write end is still open
  ::close(ends[1]);
  EXPECT_TRUE(test::waitFor([&] { return reads.started[1] != nullptr; }));
}

TEST(ReplyWindow, APlaceOutlivingItsWindowIsLetGoQuietly) {
  ReplyWindow::Place kept;
  {
    ReplyWindow window(1);
    Reads reads(window, 2);
    kept = std::move(reads.started[0]);
  }
  // The window is already destroyed, so this release must not reach back into it.
  kept.reset();
  test::waitFor([] { return false; }, 0.05);
}

}  // namespace
}  // namespace qvn
