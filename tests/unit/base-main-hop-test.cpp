#include <gio/gio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <thread>

#include "base/main-hop.h"
#include "test-support.h"

namespace qvn {
namespace {

using namespace std::chrono_literals;

TEST(MainHop, ToMainQueuesFromAnyThreadAndNeverRunsInline) {
  const auto mainThread = std::this_thread::get_id();
  bool ran = false;
  toMain([&] { ran = true; });
  EXPECT_FALSE(ran) << "queued, not run inside the caller";
  ASSERT_TRUE(test::waitFor([&] { return ran; }));

  std::atomic<bool> fromWorker{false};
  std::thread::id ranOn;
  std::thread([&] { toMain([&] { ranOn = std::this_thread::get_id(), fromWorker = true; }); }).join();
  ASSERT_TRUE(test::waitFor([&] { return fromWorker.load(); }));
  EXPECT_EQ(ranOn, mainThread);
}

TEST(MainHop, TimersRunOnceOrUntilTheyAnswerFalse) {
  int once = 0, every = 0;
  const unsigned a = afterMs(1, [&] { ++once; });
  const unsigned b = everySeconds(1, [&] { return ++every < 2; });
  ASSERT_TRUE(test::waitFor([&] { return once == 1 && every == 2; }));
  // Both sources are gone: nothing more can come.
  EXPECT_EQ(g_main_context_find_source_by_id(nullptr, a), nullptr);
  EXPECT_EQ(g_main_context_find_source_by_id(nullptr, b), nullptr);
}

struct Owner {
  int calls = 0;
  Lifetime<Owner> life{this};
};

TEST(Lifetime, WatchTurnsNullWithItsOwner) {
  auto owner = std::make_unique<Owner>();
  const Watch<Owner> w = owner->life.watch();
  auto call = w.guard([](Owner& o, int n) { o.calls += n; });
  EXPECT_EQ(w.get(), owner.get());
  call(2);
  EXPECT_EQ(owner->calls, 2);
  owner.reset();
  EXPECT_FALSE(w);
  call(5);  // nothing: no owner to call

  Owner ended;
  auto w2 = ended.life.watch();
  ended.life.end();
  EXPECT_EQ(w2.get(), nullptr);
  EXPECT_FALSE(Watch<Owner>());
}

TEST(Lifetime, QueuedCallbackOfAGoneOwnerDoesNothing) {
  auto owner = std::make_unique<Owner>();
  bool queuedRan = false;
  toMain([&, g = owner->life.watch().guard([](Owner& o) { ++o.calls; })]() mutable {
    g();
    queuedRan = true;
  });
  owner.reset();
  ASSERT_TRUE(test::waitFor([&] { return queuedRan; }));
}

TEST(OffMain, ThenRunsOnTheMainThreadAfterTheWork) {
  const auto mainThread = std::this_thread::get_id();
  std::thread::id workOn, thenOn;
  bool done = false;
  offMain([&] { workOn = std::this_thread::get_id(); },
          [&] {
            thenOn = std::this_thread::get_id();
            done = true;
          });
  ASSERT_TRUE(test::waitFor([&] { return done; }));
  EXPECT_NE(workOn, mainThread);
  EXPECT_EQ(thenOn, mainThread);
  EXPECT_TRUE(test::waitFor([] { return pendingWork() == 0; }));
}

TEST(OffMain, QuitCancelsTheWorkAndDropsItsReply) {
  std::atomic<bool> sawCancel{false};
  bool replied = false;
  offMain(
      [&](const WorkToken& t) {
        // Stands in for a call that waits until it is cancelled (a keyring prompt).
        while (!t.cancelled()) std::this_thread::sleep_for(1ms);
        sawCancel = g_cancellable_is_cancelled(t.cancellable());
      },
      [&] { replied = true; });
  EXPECT_EQ(pendingWork(), 1);
  EXPECT_EQ(quitWork(10s), 0);
  EXPECT_TRUE(sawCancel);
  ASSERT_TRUE(test::waitFor([] { return pendingWork() == 0; }));
  EXPECT_FALSE(replied);

  // Work that ignores the token is waited for only as long as asked.
  std::atomic<bool> release{false};
  offMain(
      [&] {
        while (!release) std::this_thread::sleep_for(1ms);
      },
      [&] { replied = true; });
  EXPECT_EQ(quitWork(20ms), 1);
  release = true;
  ASSERT_TRUE(test::waitFor([] { return pendingWork() == 0; }));
  EXPECT_FALSE(replied);

  // Work started after the quit runs as usual.
  offMain([] {}, [&] { replied = true; });
  EXPECT_TRUE(test::waitFor([&] { return replied; }));
}

using OnReply = test::TempDir;

TEST_F(OnReply, RunsOnceWithTheResult) {
  { std::ofstream(dir / "f") << "12345"; }
  GFile* file = g_file_new_for_path((dir / "f").c_str());
  goffset size = -1;
  int calls = 0;
  const auto reply = onReply([&](GObject* src, GAsyncResult* res) {
    ++calls;
    GFileInfo* info = g_file_query_info_finish(G_FILE(src), res, nullptr);
    if (info) size = g_file_info_get_size(info), g_object_unref(info);
  });
  g_file_query_info_async(file, G_FILE_ATTRIBUTE_STANDARD_SIZE, G_FILE_QUERY_INFO_NONE, G_PRIORITY_DEFAULT, nullptr,
                          reply.callback, reply.data);
  ASSERT_TRUE(test::waitFor([&] { return calls == 1; }));
  EXPECT_EQ(size, 5);
  g_object_unref(file);
}

}  // namespace
}  // namespace qvn
