/*
 * Runs real downloads against the loopback part server, whose first path segment picks how it
 * behaves: plain, dropping the connection, ignoring ranges, redirecting and so on. Each test
 * builds a request, runs it to its end and compares three things: the result, the file on disk and
 * the last progress value. Together they fix when a partial file and its resume data are kept and
 * when both are gone.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "base/config.h"
#include "base/files.h"
#include "base/ids.h"
#include "test-support.h"
#include "voice-server.h"
#include "core/voice/part-transfer.h"

namespace qvn {
namespace {

namespace fs = std::filesystem;

class Transfer : public test::TempDir {
 protected:
  // The part file is written before the server starts, and the certificate made for the run lands
  // in the same temporary folder.
  void SetUp() override {
    TempDir::SetUp();
    fs::create_directories(dir / "files");
    content = Ids::randomHex(100'000);
    Files::writePrivate(dir / "files" / "part.bin", content);
    server = std::make_unique<test::PartServer>(dir / "files", dir);
    ASSERT_TRUE(server->up()) << "the part server did not start";
  }
  void TearDown() override {
    // Stops the server before the folder it serves from is torn down.
    server.reset();
    TempDir::TearDown();
  }
  // With an offset, the first bytes of the content are put on disk, as an earlier broken run would
  // have left them. With offset 0 the file is not touched. maxBytes is the exact size, so one byte
  // more is too many.
  TransferRequest request(const std::string& path, int64_t offset = 0) {
    TransferRequest r;
    r.url = server->url(path);
    r.file = (dir / "part.download").string();
    r.offset = offset;
    r.maxBytes = static_cast<int64_t>(content.size());
    r.caFile = server->cert;
    if (offset > 0) Files::writePrivate(r.file, content.substr(0, static_cast<size_t>(offset)));
    return r;
  }
  // With stopAt set, the stop flag is raised from inside the progress callback once more than 4000
  // bytes are reported, so the transfer is surely under way. last starts again at 0 for each run.
  TransferResult run(const TransferRequest& r, int stopAt = 0) {
    std::atomic<int> stop{0};
    last = 0;
    return runTransfer(r, stop, [&](int64_t n) {
      last = n;
      if (stopAt != 0 && n > 4000) stop = stopAt;
    });
  }
  std::string onDisk() { return test::slurp(dir / "part.download"); }

  std::string content;
  std::unique_ptr<test::PartServer> server;
  int64_t last = 0;
};

TEST_F(Transfer, WholeAndResumedBodies) {
  struct Case {
    const char* what;
    std::string path;
    int64_t offset;
    long status;
  };
  // A server that ignores the range answers 200 with the whole body. The 30,000 bytes on disk must
  // then be replaced, as appending would leave the file 30,000 bytes too long.
  const Case cases[] = {
      {"whole file", "/plain/part.bin", 0, 200},
      {"resumed from an offset", "/plain/part.bin", 30'000, 206},
      {"server ignores the range: starts over", "/norange/part.bin", 30'000, 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto r = run(request(c.path, c.offset));
    EXPECT_TRUE(r.completed);
    EXPECT_EQ(r.status, c.status);
    EXPECT_FALSE(r.oversize);
    EXPECT_EQ(onDisk(), content);
    // Progress counts from the start of the file, so a resumed run also ends at the full size.
    EXPECT_EQ(last, static_cast<int64_t>(content.size()));
  }
}

TEST_F(Transfer, BrokenConnectionLeavesResumeDataThatWorks) {
  const auto broken = run(request("/drop/part.bin"));
  EXPECT_FALSE(broken.completed);
  ASSERT_TRUE(broken.resume);
  EXPECT_EQ(broken.resume->url, server->url("/drop/part.bin"));
  EXPECT_GT(broken.resume->bytes, 0);
  EXPECT_EQ(onDisk(), content.substr(0, static_cast<size_t>(broken.resume->bytes)));
  EXPECT_FALSE(broken.resume->validator.empty());

  // The offset is set by hand because request() with an offset would rewrite the file, and this
  // test must go on from the bytes the broken run really left.
  TransferRequest again = request("/drop/part.bin");
  again.offset = broken.resume->bytes;
  again.validator = broken.resume->validator;
  const auto r = run(again);
  EXPECT_EQ(r.status, 206);
  EXPECT_EQ(onDisk(), content);
}

// A validator is sent back as a header line of its own, so one with a control
// byte is dropped, whether the server sent it or the record on disk holds it.
TEST_F(Transfer, ValidatorsWithControlBytesAreNeverTaken) {
  const auto broken = run(request("/crlf/part.bin"));
  ASSERT_TRUE(broken.resume);
  EXPECT_GT(broken.resume->bytes, 0);
  EXPECT_EQ(broken.resume->validator, "");

  ResumeData record{server->url("/plain/part.bin"), 10, "\"1\""};
  // The record parses with a good validator first, so each refusal below is due to the validator
  // alone.
  ASSERT_TRUE(ResumeData::parse(record.toText()));
  for (const char* bad : {"\"1\"\r\nX-Injected: yes", "\"1\"\rX", "\"1\"\nX", "a\x01", "a\x7f", "a\tb"}) {
    record.validator = bad;
    EXPECT_FALSE(ResumeData::parse(record.toText())) << bad;
  }
}

TEST_F(Transfer, UnusableAndRefusedAnswers) {
  // completed only means that the exchange ended. A 404 completes too, so callers must also look
  // at the status.
  auto r = run(request("/status/404"));
  EXPECT_TRUE(r.completed);
  EXPECT_EQ(r.status, 404);

  r = run(request("/long/part.bin"));
  EXPECT_TRUE(r.oversize) << "stopped once past the part's size";
  EXPECT_LE(last, static_cast<int64_t>(content.size()));
  EXPECT_FALSE(fs::exists(dir / "part.download"));

  const std::pair<const char*, TransferRequest> refused[] = {
      {"redirect to plain http", request("/redirect-http/part.bin")},
      {"plain http to a name, not the loopback address",
       [&] {
         auto q = request("/plain/part.bin");
         q.url = "http://localhost:" + std::to_string(server->port) + "/plain/part.bin";
         return q;
       }()},
      {"certificate the system does not trust",
       [&] {
         // Without the run's own CA file, its self-made certificate has nothing to vouch for it.
         auto q = request("/plain/part.bin");
         q.caFile.clear();
         return q;
       }()},
  };
  std::vector<std::pair<const char*, TransferRequest>> cases(std::begin(refused), std::end(refused));
  if (Config::isRelease) {
    // Development builds may fetch from a loopback test server over plain http.
    auto q = request("/plain/part.bin");
    q.url = "http://127.0.0.1:" + std::to_string(server->port) + "/plain/part.bin";
    cases.emplace_back("plain http", q);
  }
  for (const auto& [what, q] : cases) {
    SCOPED_TRACE(what);
    r = run(q);
    EXPECT_FALSE(r.completed);
    // A refused transfer leaves neither resume data nor a file.
    EXPECT_FALSE(r.resume);
    EXPECT_FALSE(fs::exists(dir / "part.download"));
  }
}

TEST_F(Transfer, StoppingKeepsOrDropsResumeData) {
  auto r = run(request("/slow/part.bin"), static_cast<int>(TransferStop::keepResume));
  EXPECT_FALSE(r.completed);
  ASSERT_TRUE(r.resume);
  // The file ends exactly where the resume data says, so the next run can append from there.
  EXPECT_EQ(onDisk().size(), static_cast<size_t>(r.resume->bytes));

  // The first run left its file on disk. This stop has to delete the file as well as give no
  // resume data.
  r = run(request("/slow/part.bin"), static_cast<int>(TransferStop::dropResume));
  EXPECT_FALSE(r.resume);
  EXPECT_FALSE(fs::exists(dir / "part.download"));
}

TEST_F(Transfer, AResumeThatGetsNoAnswerKeepsItsBytes) {
  TransferRequest q = request("/plain/part.bin", 30'000);
  q.url = "https://127.0.0.1:1/plain/part.bin";  // nothing listens there
  q.validator = "\"v7\"";
  auto r = run(q);
  // With no answer from the server, the resume data repeats the request's own offset and
  // validator, so nothing already fetched is lost.
  ASSERT_TRUE(r.resume);
  EXPECT_EQ(r.resume->bytes, 30'000);
  EXPECT_EQ(r.resume->validator, "\"v7\"");
  EXPECT_EQ(onDisk(), content.substr(0, 30'000));

  // run() starts its flag at 0, so a stop that is set beforehand needs a direct call.
  std::atomic<int> stopped{static_cast<int>(TransferStop::keepResume)};
  r = runTransfer(request("/plain/part.bin", 30'000), stopped, [](int64_t) {});
  ASSERT_TRUE(r.resume) << "stopped before it began";
  EXPECT_EQ(r.resume->bytes, 30'000);
  EXPECT_EQ(onDisk(), content.substr(0, 30'000));
}

}  // namespace
}  // namespace qvn
