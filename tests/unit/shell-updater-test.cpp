// The update check's rules and its probe of a local feed server.
#include <gtest/gtest.h>

#include <chrono>

#include "core/shell/updater.h"
#include "http-recorder.h"

namespace qvn {
namespace {

using Updater::FeedState;

// Builds one feed item. Empty notes leave the link element out altogether. Both notes and
// enclosure go in as raw XML, which is why a caller writes &amp; inside an address.
std::string feedItem(const std::string& version, const std::string& notes = "", const std::string& enclosure = "") {
  return "<item><title>v</title><sparkle:version>" + version + "</sparkle:version>" +
         (notes.empty() ? "" : "<sparkle:releaseNotesLink>" + notes + "</sparkle:releaseNotesLink>") + enclosure +
         "</item>";
}

std::string rss(const std::string& items) {
  return "<rss xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\"><channel>" + items +
         "</channel></rss>";
}

// feedState asks what the feed holds: a failure or a status of 500 and up is unreachable, while a
// 404 is merely empty because a server did answer. menuState is stricter and reads these other
// statuses as unreachable too. An item in the body counts only with status 200, as the 302 and 499
// rows show.
TEST(UpdaterRules, FeedStateAndTheMenusReadingOfIt) {
  const std::string one = rss(feedItem("0.3.3"));
  std::string late(Updater::bodyLimit, ' ');
  struct Row {
    int status;
    bool failed;
    std::string body;
    FeedState state, menu;
  } rows[] = {
      {200, false, one, FeedState::hasItem, FeedState::hasItem},
      {404, false, "Not Found", FeedState::empty, FeedState::unreachable},
      {200, false, "<rss><channel></channel></rss>", FeedState::empty, FeedState::empty},
      {200, false, "<rss><item><title>x</title></item></rss>", FeedState::empty, FeedState::empty},
      {0, true, "", FeedState::unreachable, FeedState::unreachable},
      {503, false, "", FeedState::unreachable, FeedState::unreachable},
      {302, false, one, FeedState::empty, FeedState::unreachable},
      {499, false, one, FeedState::empty, FeedState::unreachable},
      {500, false, one, FeedState::unreachable, FeedState::unreachable},
      {200, true, one, FeedState::unreachable, FeedState::unreachable},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(Updater::feedState(r.status, r.failed, r.body), r.state) << r.status << " " << r.body;
    EXPECT_EQ(Updater::menuState(r.status, r.failed, r.body), r.menu) << r.status << " " << r.body;
  }
  EXPECT_STREQ(Updater::name(FeedState::hasItem), "hasItem");
  EXPECT_STREQ(Updater::name(FeedState::unreachable), "unreachable");
}

TEST(UpdaterRules, AvailableNeedsBothSettingsAndNeverInAScriptedBuild) {
  // 43 letters and one = are Base64 for 32 bytes. The last case below is also 44 characters long
  // but has no padding, which makes 33 bytes, and is refused.
  const std::string key = std::string(43, 'A') + "=";
  const std::string feed = "http://127.0.0.1:8123/appcast.xml";
  EXPECT_TRUE(Updater::available(feed, key, false, false));
  // Either of the last two flags turns updates off by itself, even with a good feed and key.
  EXPECT_FALSE(Updater::available(feed, key, false, true));
  EXPECT_FALSE(Updater::available(feed, key, true, false));
  EXPECT_FALSE(Updater::available("", key, false, false));
  EXPECT_FALSE(Updater::available(feed, "", false, false));
  EXPECT_FALSE(Updater::available(feed, std::string(44, 'A'), false, false));
}

TEST(UpdaterRules, NewestItemAndItsPage) {
  const std::string enclosure =
      "<enclosure url=\"https://quorvani.app/download/q-0.4.0.tar.gz\" sparkle:version=\"0.4.0\" "
      "sparkle:edSignature=\"c2ln\" length=\"1\" type=\"application/octet-stream\"/>";
  // The highest version is second of four, so taking the first or the last item would fail.
  // items() still lists beta, but it is no dotted number and newest() passes over it.
  const std::string body = rss(feedItem("0.3.9", "https://quorvani.app/notes/0.3.9") +
                               feedItem("0.4.0", "https://quorvani.app/notes/0.4.0?a=1&amp;b=2", enclosure) +
                               feedItem("0.3.10") + feedItem("beta"));
  auto all = Updater::items(body);
  ASSERT_EQ(all.size(), 4u);
  auto best = Updater::newest(body);
  ASSERT_TRUE(best);
  EXPECT_EQ(best->version, "0.4.0");
  // The &amp; of the feed has been decoded to a plain & here.
  EXPECT_EQ(best->notes, "https://quorvani.app/notes/0.4.0?a=1&b=2");
  EXPECT_EQ(best->download, "https://quorvani.app/download/q-0.4.0.tar.gz");
  EXPECT_EQ(best->signature, "c2ln");
  // The item has both a notes page and a download on the right host, and the notes page is
  // preferred.
  EXPECT_EQ(Updater::pageFor(*best, "quorvani.app"), best->notes);

  // The notes are on the right host but over http, and the download is https on another host, so
  // neither qualifies.
  Updater::Item other{"1.0", "http://quorvani.app/n", "https://evil.example/q.tar.gz", ""};
  EXPECT_FALSE(Updater::pageFor(other, "quorvani.app"));
  // The host is compared without regard to case and the address comes back as written. The notes
  // still do not qualify, so the download is used instead.
  other.download = "https://QUORVANI.app/q.tar.gz";
  EXPECT_EQ(Updater::pageFor(other, "quorvani.app"), other.download);
  // A user name before the host rules the address out, although the host after the @ matches.
  other.download = "https://x@quorvani.app/q.tar.gz";
  EXPECT_FALSE(Updater::pageFor(other, "quorvani.app"));
  EXPECT_FALSE(Updater::newest(rss(feedItem("beta"))));
}

// Parts compare as numbers, so 0.3.10 is above 0.3.9 where text order would put it below. Missing
// parts count as zero, which makes 0.3 equal to 0.3.0.
TEST(UpdaterRules, VersionsCompareAsDottedNumbers) {
  struct Row {
    const char *a, *b;
    int expect;
  } rows[] = {
      {"0.3.4", "0.3.4", 0}, {"0.3.10", "0.3.9", 1}, {"0.3", "0.3.0", 0}, {"0.3.4", "0.4", -1}, {"1", "0.99.99", 1}};
  for (const auto& r : rows) EXPECT_EQ(Updater::compareVersions(r.a, r.b), r.expect) << r.a << " " << r.b;
  // A malformed version gives an empty result, not 0, which would mean equal. An empty part is
  // malformed as well, as in 0.3., .1 and 1..2.
  for (const char* bad : {"", "0.3.", ".1", "0.3a", "v1", "1..2"})
    EXPECT_FALSE(Updater::compareVersions(bad, "1")) << bad;
}

TEST(UpdaterProbe, AnswersOfALocalFeedServer) {
  const std::string feed = rss(feedItem("0.3.5"));
  const std::string big(5u << 20, 'x');
  test::HttpRecorder server([&](const test::Recorded& r) -> std::string {
    // Each pattern ends with the space that follows the path in a request line, so a longer path
    // cannot match by accident.
    if (r.requestLine.find("/feed.xml ") != std::string::npos) return test::httpReply(200, feed);
    if (r.requestLine.find("/big.xml ") != std::string::npos) return test::httpReply(200, big);
    if (r.requestLine.find("/moved.xml ") != std::string::npos)
      return test::httpReply(302, "", "Location: /feed.xml\r\n");
    // The stall case below relies on an empty reply leaving the client waiting.
    if (r.requestLine.find("/stall.xml ") != std::string::npos) return "";
    return test::httpReply(404, "Not Found");
  });

  auto ok = Updater::probe(server.origin() + "/feed.xml");
  EXPECT_EQ(ok.status, 200);
  EXPECT_FALSE(ok.failed);
  EXPECT_EQ(ok.body, feed);
  // An ASSERT, because the next line reads element 0.
  ASSERT_FALSE(server.requests().empty());
  EXPECT_EQ(server.requests()[0].requestLine, "GET /feed.xml HTTP/1.1");

  auto missing = Updater::probe(server.origin() + "/none.xml");
  EXPECT_EQ(missing.status, 404);
  EXPECT_FALSE(missing.failed);

  auto moved = Updater::probe(server.origin() + "/moved.xml");
  EXPECT_EQ(moved.status, 302);  // not followed

  auto large = Updater::probe(server.origin() + "/big.xml");
  EXPECT_EQ(large.status, 200);
  // Reaching the size limit is not a failure: the probe keeps the first bodyLimit bytes of the 5
  // MiB and reports success.
  EXPECT_FALSE(large.failed);
  EXPECT_EQ(large.body.size(), Updater::bodyLimit);

  auto t0 = std::chrono::steady_clock::now();
  auto stalled = Updater::probe(server.origin() + "/stall.xml", 1.0);
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_TRUE(stalled.failed);
  EXPECT_EQ(Updater::menuState(stalled.status, stalled.failed, stalled.body), FeedState::unreachable);
  // The limit passed above is one second. The bounds leave room for a timer that fires slightly
  // early and for a slow machine.
  EXPECT_GE(s, 0.9);
  EXPECT_LT(s, 3.0);
}

TEST(UpdaterProbe, NothingListeningIsUnreachable) {
  int port;
  {
    // This server lives only long enough to learn a port number; once the block ends, nothing
    // listens there.
    test::HttpRecorder gone([](const test::Recorded&) { return std::string(); });
    // The scheme has a colon too, so the port is what follows the last one.
    port = std::stoi(gone.origin().substr(gone.origin().rfind(':') + 1));
  }
  auto a = Updater::probe("http://127.0.0.1:" + std::to_string(port) + "/feed.xml", 2.0);
  EXPECT_TRUE(a.failed);
  // No HTTP answer arrived, so the status stays 0.
  EXPECT_EQ(a.status, 0);
  EXPECT_EQ(Updater::feedState(a.status, a.failed, a.body), FeedState::unreachable);
}

}  // namespace
}  // namespace qvn
