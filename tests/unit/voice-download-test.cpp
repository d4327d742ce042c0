/*
 * Runs ZundaEngine's download, resume, cancel and remove against a fake network. FakeNet queues
 * the transfers that the engine starts; a test takes one with next(), writes to its target file as
 * a real transfer would and decides how it ends. The Download fixture supplies two small parts, a
 * model file and a dictionary archive, with matching digests and sizes, and turns the engine's
 * callbacks into futures. A typical test therefore goes start, next, answer, await.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>

#include "base/digest.h"
#include "base/files.h"
#include "base/ids.h"
#include "test-support.h"
#include "voice-archive.h"
#include "core/voice/zunda-engine.h"

namespace qvn {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Code = ZundaEngine::Code;

// Stands in for the network: every transfer the engine starts waits here until the test
// answers it.
class FakeNet {
 public:
  // One transfer held open: what the engine asked for and the callbacks it waits on. Until end is
  // called the engine sees the transfer as running. Copies share the stop flag, so a test can
  // watch what the engine sets later.
  struct Call {
    TransferRequest req;
    std::shared_ptr<std::atomic<int>> stop;
    std::function<void(int64_t)> progress;
    std::function<void(TransferResult)> end;

    // Appends bytes to the target as a transfer would, then ends it.
    void answer(const std::string& body, long status = 200) const {
      // The bytes must be on disk before end is called, because the engine may check the file as
      // soon as it hears of the end.
      write(body);
      end(TransferResult{true, status, false, std::nullopt});
    }
    void write(const std::string& body) const {
      // A resumed transfer adds to the bytes already in the file; one from offset 0 replaces them.
      // Progress therefore reports the size of the whole file, not of this piece.
      std::string bytes = req.offset > 0 ? test::slurp(req.file) : "";
      bytes += body;
      Files::writePrivate(req.file, bytes);
      progress(static_cast<int64_t>(bytes.size()));
    }
    // A broken connection after `body`, leaving resume data when asked.
    void breakOff(const std::string& body, bool resumable) const {
      write(body);
      TransferResult r;
      // The record counts the bytes really on disk, so the next request can start there. Without a
      // record the file is removed too, leaving nothing to resume from.
      if (resumable) r.resume = ResumeData{req.url, static_cast<int64_t>(test::slurp(req.file).size()), "\"v1\""};
      else fs::remove(req.file);
      end(r);
    }
  };

  // The returned function only queues the call and comes back at once. It holds a pointer to this
  // object, so the FakeNet must outlive the engine that uses it.
  ZundaEngine::Transfer transfer() {
    return [this](const TransferRequest& req, std::shared_ptr<std::atomic<int>> stop,
                  std::function<void(int64_t)> progress, std::function<void(TransferResult)> end) {
      std::lock_guard lock(mutex_);
      calls_.push_back({req, std::move(stop), std::move(progress), std::move(end)});
      cv_.notify_all();
    };
  }
  Call next() {
    std::unique_lock lock(mutex_);
    // The predicate also covers a transfer that was queued before the wait began.
    EXPECT_TRUE(cv_.wait_for(lock, 10s, [&] { return !calls_.empty(); })) << "no transfer started";
    // The expectation above does not stop the test, and front() on an empty deque is undefined, so
    // the throw ends it here.
    if (calls_.empty()) throw std::runtime_error("no transfer");
    Call c = calls_.front();
    calls_.pop_front();
    return c;
  }
  // True when no transfer is waiting or turns up within the given time. A true answer costs the
  // full wait; a queued call gives false at once.
  bool idle(std::chrono::milliseconds wait = 100ms) {
    std::unique_lock lock(mutex_);
    return !cv_.wait_for(lock, wait, [&] { return !calls_.empty(); });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Call> calls_;
};

// The outcome, or a failed test after ten seconds: never a wait for ever in get().
template <typename T>
T await(std::future<T>& f) {
  if (f.wait_for(10s) != std::future_status::ready) {
    ADD_FAILURE() << "no outcome within 10 s";
    // There is no value to return after a timeout, so the test ends by exception.
    throw std::runtime_error("no outcome");
  }
  return f.get();
}

// Holds an engine with its root in the temporary folder, the parts it is to install and the
// progress it reports. A test calls make() first, since the helpers below use the engine without a
// check.
class Download : public test::TempDir {
 protected:
  void SetUp() override {
    TempDir::SetUp();
    root = dir / "voicevox" / "0.17.1";
    // Must be longer than 1000 characters, because the resume test breaks the transfer at that
    // point.
    model = Ids::randomHex(1500);
    dict = test::gzipOf(test::tarEntry({"open_jtalk_dic_utf_8-1.11/", "", '5'}) +
                        test::tarEntry({"open_jtalk_dic_utf_8-1.11/sys.dic", "SYSDIC"}) + test::tarEnd());
    // Digests and sizes are computed from the bytes above, so a full answer passes the engine's
    // checks. The model has two addresses and the dictionary one, which decides how many broken
    // transfers it takes to end in "network". The last flag is set for the part that gets
    // unpacked.
    parts = {{"0.vvm",
              {"https://a.test/0.vvm", "https://b.test/0.vvm"},
              Digest::sha256Hex(model),
              static_cast<int64_t>(model.size()),
              false},
             {"open_jtalk_dic_utf_8-1.11.tar.gz",
              {"https://c.test/dic.tar.gz"},
              Digest::sha256Hex(dict),
              static_cast<int64_t>(dict.size()),
              true}};
  }
  void TearDown() override {
    // The engine goes before its folder is deleted, and while the net its transfer function points
    // to still exists.
    engine.reset();
    TempDir::TearDown();
  }
  // Replaces an earlier engine and copies the parts as they are now, so a test must change them
  // before this call. No value stands for free space that cannot be determined.
  ZundaEngine& make(std::optional<int64_t> free = std::nullopt) {
    ZundaEngine::Options o;
    o.root = root.string();
    o.parts = parts;
    o.transfer = net.transfer();
    o.freeSpace = [free](const std::string&) { return free; };
    engine = std::make_unique<ZundaEngine>(std::move(o));
    return *engine;
  }
  // Starts a download; the future gets its outcome.
  std::future<Code> start() {
    // Shared because std::function needs a copyable callable and a promise can only be moved. It
    // also keeps the promise alive after this function has returned.
    auto p = std::make_shared<std::promise<Code>>();
    auto f = p->get_future();
    engine->download(
        [this](int64_t done, int64_t total) {
          // Progress may arrive on another thread, so tests take the same lock before they read
          // the list.
          std::lock_guard lock(progressMutex);
          progress.emplace_back(done, total);
        },
        [p](Code c) { p->set_value(c); });
    return f;
  }
  Code removeAll() {
    auto p = std::make_shared<std::promise<Code>>();
    auto f = p->get_future();
    engine->remove([p](Code c) { p->set_value(c); });
    return await(f);
  }
  nlohmann::json status() {
    auto p = std::make_shared<std::promise<nlohmann::json>>();
    auto f = p->get_future();
    engine->status([p](nlohmann::json s) { p->set_value(std::move(s)); });
    return await(f);
  }
  // Asks for a regular file, so a folder of the same name does not count as an installed part.
  bool marker(size_t i) const { return fs::is_regular_file(root / (".done-" + parts[i].name)); }
  fs::path resumeFile(size_t i) const { return root / "partial" / (parts[i].name + ".resume"); }

  fs::path root;
  std::string model, dict;
  std::vector<ZundaPart> parts;
  FakeNet net;
  std::unique_ptr<ZundaEngine> engine;
  std::mutex progressMutex;
  std::vector<std::pair<int64_t, int64_t>> progress;
};

TEST_F(Download, InstallsBothPartsInOrder) {
  make();
  auto done = start();
  const auto first = net.next();
  EXPECT_EQ(first.req.url, "https://a.test/0.vvm");
  EXPECT_EQ(first.req.offset, 0);
  // The transfer is capped at the size the part is declared to have.
  EXPECT_EQ(first.req.maxBytes, parts[0].bytes);
  first.answer(model);
  const auto second = net.next();
  EXPECT_EQ(second.req.url, "https://c.test/dic.tar.gz");
  // A 206 is accepted like a 200, even for a request that began at offset 0.
  second.answer(dict, 206);
  EXPECT_EQ(await(done), std::nullopt);

  EXPECT_TRUE(marker(0) && marker(1));
  EXPECT_EQ(test::slurp(root / "0.vvm"), model);
  EXPECT_EQ(test::slurp(root / "open_jtalk_dic_utf_8-1.11" / "sys.dic"), "SYSDIC");
  EXPECT_FALSE(fs::exists(root / "partial"));
  const int64_t total = parts[0].bytes + parts[1].bytes;
  std::lock_guard lock(progressMutex);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), std::make_pair(total, total));
  // The dictionary's figures start where the model's ended.
  EXPECT_EQ(progress.front().first, parts[0].bytes);
  EXPECT_EQ(status()["installed"], true);
}

TEST_F(Download, StartChecks) {
  // Busy while one runs; the first goes on.
  make();
  auto first = start();
  // Waiting for the transfer makes sure the first download is under way before the second is asked
  // for.
  const auto call = net.next();
  auto second = start();
  EXPECT_EQ(await(second), "busy");
  EXPECT_TRUE(status()["downloading"].get<bool>());
  call.answer(model);
  net.next().answer(dict);
  EXPECT_EQ(await(first), std::nullopt);

  // Installed: done at once, no transfer.
  auto again = start();
  EXPECT_EQ(await(again), std::nullopt);
  EXPECT_TRUE(net.idle());
}

TEST_F(Download, FreeSpaceAgainstTheNeed) {
  // The need is the size of both parts plus two fixed amounts. Exactly that much is enough, one
  // byte less gives "space" before any transfer starts, and an unknown amount does not stop the
  // download.
  const int64_t need = parts[0].bytes + parts[1].bytes + 107'304'813 + 50'000'000;
  const std::pair<std::optional<int64_t>, Code> cases[] = {
      {need, std::nullopt}, {need - 1, "space"}, {std::nullopt, std::nullopt}};
  for (const auto& [free, want] : cases) {
    SCOPED_TRACE(free ? std::to_string(*free) : "unknown");
    make(free);
    auto done = start();
    if (want) {
      EXPECT_EQ(await(done), want);
      EXPECT_TRUE(net.idle());
    } else {
      // Breaking both of the model's addresses ends the run with "network", which is enough to
      // show that the space check let it through.
      net.next().breakOff("", false);
      net.next().breakOff("", false);
      EXPECT_EQ(await(done), "network");
    }
  }
}

TEST_F(Download, FolderThatCannotBeMadeIsDisk) {
  // With a regular file in the place of a parent folder, the root cannot be created.
  Files::writePrivate(dir / "voicevox", "a file where the folder goes");
  make();
  auto done = start();
  EXPECT_EQ(await(done), "disk");
}

TEST_F(Download, UnusableAnswersMoveToTheNextAddress) {
  make();
  auto done = start();
  // The transfer itself succeeds here; the status alone makes the engine try the next address.
  net.next().answer("Not Found", 404);
  const auto second = net.next();
  EXPECT_EQ(second.req.url, "https://b.test/0.vvm");
  EXPECT_FALSE(fs::exists(second.req.file)) << "the refused body is dropped";
  second.breakOff("", false);
  EXPECT_EQ(await(done), "network");
  EXPECT_FALSE(marker(0));
}

TEST_F(Download, BrokenTransferResumesFromItsRecord) {
  make();
  auto done = start();
  // Leaves 1000 bytes on disk and a record that says so, with the validator the next request has
  // to send back.
  net.next().breakOff(model.substr(0, 1000), true);
  EXPECT_EQ(await(done), "network") << "with resume data no other address is tried";
  EXPECT_TRUE(fs::exists(resumeFile(0)));
  EXPECT_EQ(status()["partial"], true);

  auto again = start();
  const auto resumed = net.next();
  EXPECT_EQ(resumed.req.offset, 1000);
  EXPECT_EQ(resumed.req.url, "https://a.test/0.vvm");
  EXPECT_EQ(resumed.req.validator, "\"v1\"");
  EXPECT_FALSE(fs::exists(resumeFile(0))) << "a record is used once";
  // Just the rest is sent, and the digest is checked over the joined file, so a wrong offset would
  // fail the download.
  resumed.answer(model.substr(1000), 206);
  net.next().answer(dict);
  EXPECT_EQ(await(again), std::nullopt);
  EXPECT_EQ(test::slurp(root / "0.vvm"), model);
}

TEST_F(Download, ResumeRecordsAreCheckedBeforeTheyAreTrusted) {
  const fs::path download = root / "partial" / "0.vvm.download";
  // A record to store, and a step that sets up the partial file it speaks of.
  struct Case {
    const char* what;
    std::string record;
    std::function<void()> arrange;
  };
  // Written by toText, so the format is right and it is the content that fails the check.
  const auto rec = [](const std::string& url, int64_t bytes) { return ResumeData{url, bytes, ""}.toText(); };
  // n is captured by value because the inner function runs after this call has ended.
  const auto bytesOnDisk = [&](size_t n) { return [&, n] { Files::writePrivate(download, model.substr(0, n)); }; };
  // Each case spoils one condition for resuming: an address of the part, an offset above zero and
  // below the part's size, a regular file no shorter than the record, and a record that parses
  // with the right types. In each the engine has to start again from offset 0 at the first
  // address.
  const Case cases[] = {
      {"another address", rec("https://evil.test/0.vvm", 100), bytesOnDisk(100)},
      {"offset zero", rec("https://a.test/0.vvm", 0), bytesOnDisk(0)},
      {"offset at the part's size", rec("https://a.test/0.vvm", parts[0].bytes), bytesOnDisk(model.size())},
      {"file shorter than the record", rec("https://a.test/0.vvm", 100), bytesOnDisk(50)},
      {"no file", rec("https://a.test/0.vvm", 100), [] {}},
      {"file is a link", rec("https://a.test/0.vvm", 100),
       [&] {
         Files::writePrivate(dir / "elsewhere", model.substr(0, 100));
         fs::create_symlink(dir / "elsewhere", download);
       }},
      {"not our format", "bplist00 opaque platform blob", bytesOnDisk(100)},
      {"wrong types", R"({"format":"qvn-resume/1","url":"https://a.test/0.vvm","bytes":"100","validator":""})",
       bytesOnDisk(100)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears what the previous case left, including the link's target.
    fs::remove_all(dir / "voicevox");
    fs::remove(dir / "elsewhere");
    fs::create_directories(root / "partial");
    Files::writePrivate(resumeFile(0), c.record);
    c.arrange();
    make();
    auto done = start();
    const auto call = net.next();
    EXPECT_EQ(call.req.offset, 0);
    EXPECT_EQ(call.req.url, "https://a.test/0.vvm");
    // Both addresses are broken so that this run ends before the next case replaces the engine.
    call.breakOff("", false);
    net.next().breakOff("", false);
    EXPECT_EQ(await(done), "network");
  }
}

TEST_F(Download, CancelKeepsResumeDataAndTheNextRequestResumes) {
  make();
  auto done = start();
  net.next().answer(model);
  const auto dictCall = net.next();
  engine->cancel();
  // The transfer sees the request to stop.
  test::waitFor([&] { return dictCall.stop->load() != 0; });
  EXPECT_EQ(dictCall.stop->load(), static_cast<int>(TransferStop::keepResume));
  // The transfer stops after 40 bytes and hands over resume data. The outcome is "cancelled", not
  // "network", because the request to stop came first.
  dictCall.breakOff(dict.substr(0, 40), true);
  EXPECT_EQ(await(done), "cancelled");
  EXPECT_TRUE(fs::exists(resumeFile(1)));

  auto again = start();
  const auto resumed = net.next();
  EXPECT_EQ(resumed.req.url, "https://c.test/dic.tar.gz") << "the model is not fetched again";
  EXPECT_EQ(resumed.req.offset, 40);
  resumed.answer(dict.substr(40), 206);
  EXPECT_EQ(await(again), std::nullopt);
}

TEST_F(Download, CancelWhilePlacingLetsThePartInstall) {
  make();
  auto done = start();
  const auto call = net.next();
  // The cancel comes before the end of the transfer, yet the complete model is still checked and
  // installed. The outcome is "cancelled", and the dictionary is left for the next request.
  engine->cancel();
  call.answer(model);  // the transfer had already finished
  EXPECT_EQ(await(done), "cancelled");
  EXPECT_TRUE(marker(0));
  auto again = start();
  const auto next = net.next();
  EXPECT_EQ(next.req.url, "https://c.test/dic.tar.gz") << "the next request starts with the next missing part";
  next.answer(dict);
  EXPECT_EQ(await(again), std::nullopt);
}

TEST_F(Download, FailuresOfThePartsThemselves) {
  // How the model transfer ends, then the dictionary bytes to serve. An empty body means the run
  // fails on the model and no second transfer is expected.
  struct Case {
    const char* what;
    std::function<void(const FakeNet::Call&)> answerModel;
    std::string dictBody;
    Code want;
  };
  const std::string noSysDic =
      test::gzipOf(test::tarEntry({"open_jtalk_dic_utf_8-1.11/other.dic", "X"}) + test::tarEnd());
  const Case cases[] = {
      {"model digest differs", [&](const FakeNet::Call& c) { c.answer(std::string(model.size(), 'z')); }, "", "verify"},
      {"model longer than its size",
       [](const FakeNet::Call& c) {
         c.end(TransferResult{false, 200, true, std::nullopt});
       },
       "", "verify"},
      {"dictionary without sys.dic", [&](const FakeNet::Call& c) { c.answer(model); }, noSysDic, "unpack"},
      {"dictionary not an archive", [&](const FakeNet::Call& c) { c.answer(model); }, "plain text", "unpack"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir / "voicevox");
    if (!c.dictBody.empty()) {
      // The digest and size are set to match the bad body, so it passes verification and fails at
      // unpacking.
      parts[1].sha256 = Digest::sha256Hex(c.dictBody);
      parts[1].bytes = static_cast<int64_t>(c.dictBody.size());
    }
    make();
    auto done = start();
    c.answerModel(net.next());
    if (!c.dictBody.empty()) net.next().answer(c.dictBody);
    EXPECT_EQ(await(done), c.want);
    EXPECT_EQ(marker(1), false);
    EXPECT_FALSE(fs::exists(root / "partial" / "0.vvm.download"));
    EXPECT_FALSE(fs::exists(root / "partial" / (parts[1].name + ".download")));
    // rfind with position 0 tests for a prefix; no unpacking folder may remain after a failure.
    for (const auto& e : fs::directory_iterator(root)) EXPECT_NE(e.path().filename().string().rfind("unpack-", 0), 0u);
  }
}

TEST_F(Download, MarkerThatCannotBeWrittenIsDisk) {
  // A folder that is not empty sits where the marker goes, so no file can be written there or
  // renamed over it.
  fs::create_directories(root / ".done-0.vvm" / "blocker");
  make();
  auto done = start();
  net.next().answer(model);
  EXPECT_EQ(await(done), "disk");
  EXPECT_TRUE(net.idle()) << "the part is not fetched again";
}

TEST_F(Download, LeftoverUnpackFoldersAreSwept) {
  fs::create_directories(root / "unpack-0000-CRASHED" / "open_jtalk_dic_utf_8-1.11");
  make();
  auto done = start();
  // The sweep comes before the first transfer, so once this returns the old folder must be gone.
  const auto call = net.next();
  EXPECT_FALSE(fs::exists(root / "unpack-0000-CRASHED"));
  call.breakOff("", false);
  net.next().breakOff("", false);
  EXPECT_EQ(await(done), "network");
}

TEST_F(Download, RemoveDeletesEverythingAndEndsARunningDownload) {
  make();
  EXPECT_EQ(removeAll(), std::nullopt) << "nothing to delete is fine";

  auto done = start();
  const auto call = net.next();
  // Bytes are on disk but the transfer has not ended, so the removal meets a running download.
  call.write(model.substr(0, 10));
  EXPECT_EQ(removeAll(), std::nullopt);
  EXPECT_EQ(call.stop->load(), static_cast<int>(TransferStop::dropResume));
  // Resume data is offered although the stop asked to drop it. It must not be stored, since that
  // would bring the deleted folder back.
  call.end(TransferResult{false, 200, false, ResumeData{call.req.url, 10, ""}});
  EXPECT_EQ(await(done), "cancelled");
  EXPECT_FALSE(fs::exists(dir / "voicevox"));
}

TEST_F(Download, RemoveDuringPlacingLeavesNothingBehind) {
  // Removal races with placing, and either may win, so several rounds are run and both outcomes
  // are accepted. What has to hold each time is that the folder is gone.
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    make();
    auto done = start();
    net.next().answer(model);
    net.next().answer(dict);  // placing starts now
    EXPECT_EQ(removeAll(), std::nullopt);
    const Code got = await(done);
    EXPECT_TRUE(got == "cancelled" || got == std::nullopt) << *got;
    EXPECT_FALSE(fs::exists(dir / "voicevox")) << "a late placement must not bring the folder back";
  }
}

TEST_F(Download, ProgressNeverPassesTheTotal) {
  make();
  auto done = start();
  const auto call = net.next();
  // Reports four times the part's size; the engine has to cap the figure before passing it on.
  call.progress(parts[0].bytes * 4);
  call.breakOff("", false);
  net.next().breakOff("", false);
  EXPECT_EQ(await(done), "network");
  const int64_t total = parts[0].bytes + parts[1].bytes;
  std::lock_guard lock(progressMutex);
  // The total is the sum of both parts from the first report on, even while just the model is
  // being fetched.
  for (const auto& [d, t] : progress) {
    EXPECT_LE(d, total);
    EXPECT_EQ(t, total);
  }
}

}  // namespace
}  // namespace qvn
