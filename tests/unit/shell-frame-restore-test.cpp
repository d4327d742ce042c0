/*
 * Checks when a saved frame, kept as JSON text, is accepted against the screens present, and which
 * default size comes with the decision. Most cases go through restored(), which keeps only the
 * frame part of the result; an empty one means the saved text was refused. Frames and screens are
 * both given as x, y, width and height in one coordinate space.
 */
#include <gtest/gtest.h>

#include "core/shell/frame-restore.h"

namespace qvn {

using FrameRestore::Rect;

namespace {
const std::vector<Rect> kOneScreen = {{0, 25, 1440, 875}};

std::optional<Rect> restored(const std::optional<std::string>& text, const std::vector<Rect>& screens = kOneScreen) {
  return FrameRestore::decide(text, screens, 0).frame;
}
}  // namespace

TEST(FrameRestore, DefaultSizeFromTheMainScreen) {
  auto d = FrameRestore::decide(std::nullopt, kOneScreen, 0);
  EXPECT_FALSE(d.frame);
  // Both sizes are 40 less than the screen's, 1440 - 40 = 1400 and 875 - 40 = 835. The larger
  // screen below stops at 1440 x 900.
  EXPECT_EQ(d.defaultW, 1400);
  EXPECT_EQ(d.defaultH, 835);
  auto big = FrameRestore::decide(std::nullopt, {{0, 0, 3000, 2000}}, 0);
  EXPECT_EQ(big.defaultW, 1440);
  EXPECT_EQ(big.defaultH, 900);
}

TEST(FrameRestore, RefusesBadOrPartialFiles) {
  const char* bad[] = {
      "",
      "not json",
      "[1,2,3]",
      "{\"x\":0,\"y\":0,\"w\":800}",                          // missing h
      "{\"x\":0,\"y\":0,\"w\":800,\"h\":\"600\"}",            // text value
      "{\"x\":0,\"y\":0,\"w\":399,\"h\":600}",                // too narrow
      "{\"x\":0,\"y\":0,\"w\":800,\"h\":299}",                // too low
      "{\"x\":0,\"y\":0,\"w\":800,\"h\":600,\"note\":null}",  // a non-number value
  };
  for (const char* t : bad) EXPECT_FALSE(restored(std::string(t))) << t;
}

TEST(FrameRestore, UsesSaneFramesOnAScreen) {
  // 400 x 300 is the smallest size accepted, since 399 and 299 are refused above. The order of the
  // keys does not matter.
  EXPECT_EQ(restored(std::string("{\"h\":300,\"w\":400,\"x\":10,\"y\":40}")), (Rect{10, 40, 400, 300}));
  EXPECT_TRUE(restored(std::string("{\"h\":600,\"w\":800,\"x\":10,\"y\":40,\"z\":1}")));  // extra number ok
}

TEST(FrameRestore, NeedsEnoughOverlapWithSomeScreen) {
  // 119 wide on screen: refused; 120 x 80: used although mostly off screen.
  EXPECT_FALSE(restored(std::string("{\"x\":1321,\"y\":100,\"w\":800,\"h\":600}")));
  // The screen ends at x = 1440 and y = 25 + 875 = 900, so 1440 - 1320 = 120 and 900 - 820 = 80
  // stay visible.
  EXPECT_TRUE(restored(std::string("{\"x\":1320,\"y\":820,\"w\":800,\"h\":600}")));
  // A screen that is gone: the default.
  EXPECT_FALSE(restored(std::string("{\"x\":3000,\"y\":100,\"w\":800,\"h\":600}")));
}

TEST(FrameRestore, FirstQualifyingScreenWinsAndEncodeRoundTrips) {
  // The frame runs from x = 1200 to 1700, wholly on the second screen, so testing the first screen
  // alone would refuse it.
  std::vector<Rect> two = {{0, 0, 1000, 800}, {1000, 0, 1000, 800}};
  auto r = FrameRestore::decide(std::string("{\"x\":1200,\"y\":10,\"w\":500,\"h\":400}"), two, 0);
  ASSERT_TRUE(r.frame);
  auto text = FrameRestore::encode(*r.frame);
  EXPECT_EQ(text, "{\"h\":400.0,\"w\":500.0,\"x\":1200.0,\"y\":10.0}");
  EXPECT_EQ(restored(text, two), r.frame);
}

}  // namespace qvn
