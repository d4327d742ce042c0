#include <gtest/gtest.h>

#include "core/agent/site-open-watch.h"

namespace qvn {
namespace {

using Verdict = SiteOpenWatch::Verdict;
const std::string kBlocked = "BLOCKED: 危険なサイトの一覧に載っているので開きません";

// The open of a.example up to the point where its page has loaded.
SiteOpenWatch loaded(SiteOpenWatch w = {}) {
  w.begin("https://a.example/");
  EXPECT_EQ(w.stamp("https://a.example/", false), w.generation());
  w.loadStarted();
  w.loadCommitted();
  w.loadFinished();
  return w;
}

TEST(SiteOpenWatch, TheOpensOwnRequestAndRedirectsEndItAtOnce) {
  SiteOpenWatch w;
  auto g = w.begin("https://a.example/");
  EXPECT_EQ(w.stamp("https://a.example/", false), g);
  EXPECT_EQ(w.refused(g, kBlocked), Verdict::endNow);
  w.loadStarted();
  EXPECT_EQ(w.stamp("https://evil.example/", true), g);
}

TEST(SiteOpenWatch, AMoveOfTheOpensPageAnswersItsRefusal) {
  auto w = loaded();
  auto stamp = w.stamp("https://evil.example/", false);
  EXPECT_EQ(stamp, w.generation());
  EXPECT_EQ(w.refused(stamp, kBlocked), Verdict::held);
  EXPECT_FALSE(w.answer());  // sub-frames not counted yet
  w.subFramesCounted(0);
  ASSERT_TRUE(w.answer());
  EXPECT_EQ(*w.answer(), kBlocked);
}

TEST(SiteOpenWatch, APageThatLoadedAndMovedNowhereAnswersNone) {
  auto w = loaded();
  w.subFramesCounted(0);
  ASSERT_TRUE(w.answer());
  EXPECT_FALSE(*w.answer());
  // With sub-frames a held refusal may be a frame's: the page still loaded.
  auto f = loaded();
  f.refused(f.stamp("https://evil.example/", false), kBlocked);
  f.subFramesCounted(2);
  ASSERT_TRUE(f.answer());
  EXPECT_FALSE(*f.answer());
}

TEST(SiteOpenWatch, ACheckInFlightHoldsTheAnswer) {
  auto w = loaded();
  auto stamp = w.stamp("https://rebound.example/", false);
  w.checkBegun(stamp);
  w.subFramesCounted(0);
  EXPECT_FALSE(w.answer());
  w.checkEnded(stamp);
  EXPECT_EQ(w.refused(stamp, "PRIVATE: x"), Verdict::held);
  EXPECT_EQ(*w.answer(), std::optional<std::string>("PRIVATE: x"));
}

// The earlier page's refusals, asked before or decided after the newer open
// began, never end it, and a new open's own refusal is never held for the old.
TEST(SiteOpenWatch, AnEarlierPagesRefusalNeverEndsANewerOpen) {
  auto w = loaded();
  auto old = w.stamp("https://evil.example/", false);  // asked by the first page, checked slowly
  w.end();
  auto g = w.begin("https://b.example/");
  EXPECT_NE(old, g);
  EXPECT_EQ(w.refused(old, kBlocked), Verdict::none);
  // The first page moving again before the new one is in.
  EXPECT_EQ(w.stamp("https://evil.example/", false), 0u);
  EXPECT_EQ(w.refused(0, kBlocked), Verdict::none);
  w.loadStarted();
  EXPECT_EQ(w.stamp("https://evil.example/", false), 0u);
  w.checkBegun(old);  // not this open's: holds nothing
  EXPECT_EQ(w.stamp("https://b.example/", false), g);
  w.loadCommitted();
  w.loadFinished();
  w.subFramesCounted(0);
  ASSERT_TRUE(w.answer());
  EXPECT_FALSE(*w.answer());
  // And the other way: without an open nothing is stamped.
  w.end();
  EXPECT_EQ(w.stamp("https://evil.example/", false), 0u);
  EXPECT_EQ(w.refused(0, kBlocked), Verdict::none);
}

}  // namespace
}  // namespace qvn
