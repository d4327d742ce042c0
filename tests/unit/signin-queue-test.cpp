/*
 * Exercises AuthQueue, a list of pending sign-in callbacks and a list of acknowledged ids. Times
 * are passed in as plain numbers, so expiry is tested without waiting. The AuthQueueRules tests
 * stay in memory: push turns an accepted address into a pending entry, ack moves its id to the
 * acknowledged list, and prune ages out both lists. The AuthQueueFile tests send the same state
 * through save and load in a temporary folder and feed load files it has to refuse.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "base/digest.h"
#include "base/ids.h"
#include "core/rules/constants.h"
#include "core/signin/auth-queue.h"
#include "test-support.h"

namespace qvn {
namespace {

const std::string kCallback = Rules::callback;
std::string codeURL(const std::string& code) { return kCallback + "?code=" + code; }
// Stands in for the random source that push takes. The id of a code entry is the digest of the
// code alone, so a constant is enough there; error entries mix the random text into their id.
std::string fixed() { return std::string(32, '0'); }

TEST(AuthQueueRules, ReplayIsRefusedUntilTheRecordExpires) {
  AuthQueue q;
  auto e = q.push(codeURL("c1"), 1000000, fixed);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->id, Digest::sha256Hex("c1"));
  EXPECT_EQ(e->url, codeURL("c1"));
  EXPECT_EQ(e->createdAt, 1000000u);
  // Refused while the first entry is pending. After the ack below, the acknowledged id goes on
  // refusing the same code.
  EXPECT_FALSE(q.push(codeURL("c1"), 1000001, fixed));
  q.ack(e->id, 1000002);
  EXPECT_TRUE(q.pending.empty());
  EXPECT_EQ(q.acknowledged, (std::vector<AckEntry>{{e->id, 1000002}}));
  // The age runs from the ack at 1000002, not from the push at 1000000; counted from the push, the
  // record would already be 2 ms over the limit.
  EXPECT_FALSE(q.push(codeURL("c1"), 1000002 + Rules::authTTLms, fixed));  // record exactly 600,000 ms old
  EXPECT_TRUE(q.push(codeURL("c1"), 1000003 + Rules::authTTLms, fixed));   // one ms later it is gone
}

TEST(AuthQueueRules, LifetimeIsInclusiveAndTheFutureIsDropped) {
  AuthQueue q;
  ASSERT_TRUE(q.push(codeURL("a"), 1000, fixed));
  // Exactly one lifetime after 1000 the entry stays; the next prune is one millisecond later and
  // drops it.
  q.prune(1000 + Rules::authTTLms);
  EXPECT_EQ(q.pending.size(), 1u);
  q.prune(1001 + Rules::authTTLms);
  EXPECT_TRUE(q.pending.empty());

  AuthQueue later;
  ASSERT_TRUE(later.push(codeURL("b"), 5000, fixed));
  // Both lists now hold something dated 5000, which is 1 ms ahead of the time given to prune.
  later.acknowledged.push_back({"x", 5000});
  later.prune(4999);  // the clock was set back
  EXPECT_TRUE(later.pending.empty());
  EXPECT_TRUE(later.acknowledged.empty());
}

TEST(AuthQueueRules, SixteenPendingAtMostForCodesAndErrors) {
  AuthQueue q;
  // The codes differ because a repeated one would be refused as a replay before the limit is
  // reached.
  for (int i = 0; i < 16; ++i) ASSERT_TRUE(q.push(codeURL("c" + std::to_string(i)), 1000, fixed)) << i;
  EXPECT_FALSE(q.push(codeURL("c16"), 1000, fixed));
  EXPECT_FALSE(q.push(kCallback + "?error=access_denied", 1000, fixed));
  // Acknowledging frees a slot: the id moves to the other list, which does not count towards the
  // sixteen.
  q.ack(q.pending.front().id, 1001);
  EXPECT_TRUE(q.push(kCallback + "?error=access_denied", 1001, fixed));
}

TEST(AuthQueueRules, ErrorIdsAreFreshAndRefusalsLeaveTheQueueAlone) {
  AuthQueue q;
  int calls = 0;
  // Gives "1", "2" and so on, so the random part of an id can be predicted.
  auto random = [&calls] { return std::to_string(++calls); };
  auto a = q.push(kCallback + "#error=Denied", 7, random);
  ASSERT_TRUE(a);
  // The id hashes the error word, the time and the random text: "denied" at time 7 with the first
  // draw "1".
  EXPECT_EQ(a->id, Digest::sha256Hex("error:denied:7:1"));
  // The address is rebuilt from the classified word, so the fragment becomes a query and "Denied"
  // becomes lower case.
  EXPECT_EQ(a->url, kCallback + "?error=denied");
  q.ack(a->id, 8);
  auto b = q.push(kCallback + "?error=denied", 8, random);
  ASSERT_TRUE(b);
  EXPECT_NE(a->id, b->id);

  // An address that is no callback does not even prune.
  AuthQueue old;
  // Dated 1, this entry is far past its lifetime at the time of the push below, so a prune would
  // have removed it.
  old.pending.push_back({"x", "y", 1});
  EXPECT_FALSE(old.push(kCallback + ".evil?code=x", 10 * Rules::authTTLms, fixed));
  EXPECT_EQ(old.pending.size(), 1u);
}

TEST(AuthQueueRules, FileFormIsCompactAndKeepsNoConfirmedCode) {
  AuthQueue q;
  auto e = q.push(codeURL("secret-code"), 42, fixed);
  ASSERT_TRUE(e);
  // Keys come out in sorted order and without spaces, which lets the whole text be compared.
  EXPECT_EQ(*q.encode(), R"({"acknowledged":[],"pending":[{"created_at":42,"id":")" + e->id + R"(","url":")" +
                             codeURL("secret-code") + R"("}]})");
  q.ack(e->id, 43);
  // Once acknowledged, just the digest and the time are left; the address that carried the code is
  // gone from the file.
  EXPECT_EQ(*q.encode(), R"({"acknowledged":[[")" + e->id + R"(",43]],"pending":[]})");
  EXPECT_EQ(e->json(), (nlohmann::json{{"id", e->id}, {"url", e->url}, {"created_at", 42}}));
}

class AuthQueueFile : public test::TempDir {
 protected:
  std::filesystem::path file() const { return dir / "auth-callbacks.json"; }
  // Opening truncates the file, and the temporary stream closes at the end of the statement, so a
  // load that follows sees this text alone.
  void write(const std::string& text) const { std::ofstream(file(), std::ios::binary) << text; }
  static constexpr std::uint64_t now = 2000000;
};

TEST_F(AuthQueueFile, SaveThenLoadKeepsEverythingAndIsOwnerOnly) {
  AuthQueue q;
  // Load prunes against now, so the three dates lie a few milliseconds back, well inside the
  // lifetime.
  ASSERT_TRUE(q.push(codeURL("k1"), now - 10, fixed));
  ASSERT_TRUE(q.push(kCallback + "?error=e", now - 5, fixed));
  q.acknowledged.push_back({Digest::sha256Hex("k0"), now - 1});
  ASSERT_TRUE(q.save(file()));
  struct stat st {};
  ASSERT_EQ(::stat(file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  AuthQueue back = AuthQueue::load(file(), now);
  EXPECT_EQ(back.pending, q.pending);
  EXPECT_EQ(back.acknowledged, q.acknowledged);
}

TEST_F(AuthQueueFile, LoadDropsEntriesThatDoNotHoldTogether) {
  const std::string good = Digest::sha256Hex("good");
  const std::string errId(64, 'A');  // either case of hex counts
  // The first and third pending entries hold. The others each break one rule: the id is not the
  // digest of the code, the id has a character that is not hex, the error address has an extra
  // parameter, the address is not the callback, or the age is 1 ms over the lifetime. A bad entry
  // is dropped without harming its neighbours. Acknowledged ids are not checked for form, so
  // "anything" stays, while "stale" goes by its age.
  nlohmann::json doc = {
      {"pending",
       {{{"id", good}, {"url", codeURL("good")}, {"created_at", now}},
        {{"id", Digest::sha256Hex("other")}, {"url", codeURL("forged")}, {"created_at", now}},
        {{"id", errId}, {"url", kCallback + "?error=denied"}, {"created_at", now}},
        {{"id", std::string(63, 'a') + "g"}, {"url", kCallback + "?error=denied"}, {"created_at", now}},
        {{"id", errId}, {"url", kCallback + "?error=denied&error_description=x"}, {"created_at", now}},
        {{"id", good}, {"url", kCallback + ".evil?code=good"}, {"created_at", now}},
        {{"id", Digest::sha256Hex("old")}, {"url", codeURL("old")}, {"created_at", now - Rules::authTTLms - 1}}}},
      {"acknowledged",
       nlohmann::json::array({nlohmann::json::array({"anything", now}), nlohmann::json::array({"stale", 1})})},
      {"extra", true}};
  write(doc.dump());
  AuthQueue q = AuthQueue::load(file(), now);
  ASSERT_EQ(q.pending.size(), 2u);
  EXPECT_EQ(q.pending[0].id, good);
  EXPECT_EQ(q.pending[1].id, errId);
  EXPECT_EQ(q.acknowledged, (std::vector<AckEntry>{{"anything", now}}));
}

TEST_F(AuthQueueFile, MalformedFilesLoadEmpty) {
  // Here the shape or a type is wrong, and the outcome is an empty queue, not an error to the
  // caller.
  const std::string bad[] = {
      "",
      "not json",
      "[]",
      R"({"pending":[]})",
      R"({"acknowledged":[]})",
      R"({"pending":{},"acknowledged":[]})",
      R"({"pending":[{"id":"a","url":"b"}],"acknowledged":[]})",
      R"({"pending":[{"id":1,"url":"b","created_at":1}],"acknowledged":[]})",
      R"({"pending":[{"id":"a","url":"b","created_at":-1}],"acknowledged":[]})",
      R"({"pending":[{"id":"a","url":"b","created_at":1.5}],"acknowledged":[]})",
      R"({"pending":[{"id":"a","url":"b","created_at":"1"}],"acknowledged":[]})",
      R"({"pending":[{"id":"a","url":"b","created_at":true}],"acknowledged":[]})",
      R"({"pending":[],"acknowledged":[["a"]]})",
      R"({"pending":[],"acknowledged":[["a",1,2]]})",
      R"({"pending":[],"acknowledged":[[1,1]]})",
      R"({"pending":[],"acknowledged":[{"id":"a","at":1}]})",
      R"({"pending":[],"acknowledged":[["a",1e300]]})",
      "{\"pending\":[],\"acknowledged\":[[\"\xff\",1]]}",
      std::string(100000, '[') + std::string(100000, ']'),
  };
  for (const auto& text : bad) {
    write(text);
    AuthQueue q = AuthQueue::load(file(), now);
    EXPECT_TRUE(q.pending.empty() && q.acknowledged.empty()) << text.substr(0, 80);
  }
  // The writer's own integers, and an integral time written with a fraction part, are read.
  write(R"({"pending":[],"acknowledged":[["a",2000000.0]]})");
  EXPECT_EQ(AuthQueue::load(file(), now).acknowledged.size(), 1u);
}

TEST_F(AuthQueueFile, ForeignFilesLoadEmptyWithoutBlocking) {
  AuthQueue q;
  ASSERT_TRUE(q.push(codeURL("k"), now, fixed));
  // A valid queue with one pending entry: if load followed the link below, that entry would show
  // up.
  const auto real = dir / "real.json";
  ASSERT_TRUE(q.save(real));

  std::filesystem::create_symlink(real, file());
  EXPECT_TRUE(AuthQueue::load(file(), now).pending.empty());
  std::filesystem::remove(file());

  // A plain open for reading would wait here for a writer that does not come.
  ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
  EXPECT_TRUE(AuthQueue::load(file(), now).pending.empty());
  std::filesystem::remove(file());

  // Ten megabytes of otherwise valid JSON.
  write(R"({"pending":[],"acknowledged":[)" + std::string(10 << 20, ' ') + "]}");
  EXPECT_TRUE(AuthQueue::load(file(), now).pending.empty());

  EXPECT_TRUE(AuthQueue::load(dir / "missing.json", now).pending.empty());
}

TEST_F(AuthQueueFile, SaveReplacesALinkAndNeverWritesThroughIt) {
  const auto target = dir / "elsewhere";
  std::ofstream(target) << "keep";
  std::filesystem::create_symlink(target, file());
  // Opening the path for writing would follow the link and overwrite "keep"; the save has to put a
  // new regular file in the link's place.
  ASSERT_TRUE(AuthQueue().save(file()));
  EXPECT_FALSE(std::filesystem::is_symlink(file()));
  EXPECT_EQ(test::slurp(target), "keep");
  EXPECT_EQ(test::slurp(file()), R"({"acknowledged":[],"pending":[]})");
}

}  // namespace
}  // namespace qvn
