#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <future>
#include <thread>
#include <vector>
#include <unistd.h>

#include "base/dates.h"
#include "base/digest.h"
#include "base/files.h"
#include "base/ids.h"
#include "test-support.h"

namespace qvn {

using FilesTest = test::TempDir;

namespace {
bool anyTempLeft(const std::filesystem::path& dir) {
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    auto n = e.path().filename().string();
    if (n.starts_with(".") && n.ends_with(".tmp")) return true;
  }
  return false;
}
unsigned fileMode(const std::filesystem::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 0777;
}
}  // namespace

TEST_F(FilesTest, MakesParentsAndWritesOwnerOnly) {
  auto target = dir / "a" / "b" / "settings.json";
  ASSERT_TRUE(Files::writePrivate(target, "{\"k\":1}"));
  EXPECT_EQ(test::slurp(target), "{\"k\":1}");
  EXPECT_EQ(fileMode(target), 0600u);
  EXPECT_FALSE(anyTempLeft(target.parent_path()));
}

TEST_F(FilesTest, ReplacementNarrowsModeAndLeavesNewContent) {
  auto target = dir / "window-state.json";
  { std::ofstream(target) << "old"; }
  ::chmod(target.c_str(), 0644);
  ASSERT_TRUE(Files::writePrivate(target, "new"));
  EXPECT_EQ(test::slurp(target), "new");
  EXPECT_EQ(fileMode(target), 0600u);
}

TEST_F(FilesTest, FailedRenameKeepsOldFileAndNoTemporary) {
  // The target is a non-empty folder: the rename fails after the temporary was written.
  auto target = dir / "busy";
  std::filesystem::create_directories(target / "child");
  EXPECT_FALSE(Files::writePrivate(target, "data"));
  EXPECT_TRUE(std::filesystem::is_directory(target / "child"));
  EXPECT_FALSE(anyTempLeft(dir));
}

// Root passes every permission check, so under root the body runs in a child
// that has dropped to an unprivileged user owning the test folder. True when the
// body returned true.
static bool asUnprivileged(const std::filesystem::path& dir, const std::function<bool()>& body) {
  if (::geteuid() != 0) return body();
  const uid_t nobody = 65534;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
    if (::lchown(e.path().c_str(), nobody, nobody) != 0) return false;
  if (::chown(dir.c_str(), nobody, nobody) != 0) return false;
  pid_t child = ::fork();
  if (child == 0) {
    bool ok = ::setgroups(0, nullptr) == 0 && ::setgid(nobody) == 0 && ::setuid(nobody) == 0 && ::geteuid() != 0;
    ::_exit(ok && body() ? 0 : 1);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(FilesTest, UnwritableFolderFailsCleanly) {
  auto locked = dir / "locked";
  std::filesystem::create_directories(locked);
  { std::ofstream(locked / "f.json") << "old"; }
  EXPECT_TRUE(asUnprivileged(dir, [&] {
    ::chmod(locked.c_str(), 0500);
    bool written = Files::writePrivate(locked / "f.json", "new");
    ::chmod(locked.c_str(), 0700);
    return !written && test::slurp(locked / "f.json") == "old" && !anyTempLeft(locked);
  }));
}

TEST_F(FilesTest, FailedWriteKeepsOldFileAndNoTemporary) {
  // A file-size limit makes the write itself fail part way (EFBIG), as a full disk would.
  auto target = dir / "settings.json";
  ASSERT_TRUE(Files::writePrivate(target, "old"));
  struct rlimit old {};
  ::getrlimit(RLIMIT_FSIZE, &old);
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  bool ok = Files::writePrivate(target, std::string(100000, 'x'));
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_FALSE(ok);
  EXPECT_EQ(test::slurp(target), "old");
  EXPECT_FALSE(anyTempLeft(dir));
}

TEST_F(FilesTest, ParentThatIsAFileFails) {
  std::ofstream(dir / "file") << "x";
  EXPECT_FALSE(Files::writePrivate(dir / "file" / "child.json", "data"));
  EXPECT_EQ(test::slurp(dir / "file"), "x");
}

TEST_F(FilesTest, ReadsRegularFilesWithinTheLimit) {
  const std::string bytes("a\0b\xff", 4);
  { std::ofstream(dir / "f", std::ios::binary) << bytes; }
  EXPECT_EQ(Files::readAll(dir / "f"), bytes);
  EXPECT_EQ(Files::read(dir / "f", {4, true}).bytes, bytes);
  EXPECT_EQ(Files::read(dir / "f", {3, true}).fail, Files::ReadFail::tooLarge);
  { std::ofstream(dir / "empty"); }
  EXPECT_EQ(Files::readAll(dir / "empty"), "");

  std::filesystem::create_symlink(dir / "f", dir / "link");
  EXPECT_EQ(Files::readAll(dir / "link"), bytes);
  EXPECT_EQ(Files::read(dir / "link", {100, false}).fail, Files::ReadFail::unreadable);

  EXPECT_EQ(Files::read(dir / "missing").fail, Files::ReadFail::unreadable);
  EXPECT_EQ(Files::read(dir).fail, Files::ReadFail::notRegular);
  EXPECT_EQ(Files::read("/dev/null").fail, Files::ReadFail::notRegular);
}

// Reading in pieces checks what a whole read checks and hands over the same bytes.
TEST_F(FilesTest, ReadingInPiecesMatchesTheWholeRead) {
  std::string bytes;
  for (int i = 0; i < 10000; ++i) bytes += static_cast<char>(i * 7);
  { std::ofstream(dir / "f", std::ios::binary) << bytes; }
  { std::ofstream(dir / "empty"); }
  std::filesystem::create_symlink(dir / "f", dir / "link");
  struct Case {
    std::filesystem::path file;
    Files::ReadLimits limits;
  };
  for (const Case& c : std::vector<Case>{{dir / "f", {}},
                                         {dir / "f", {10000, true}},
                                         {dir / "f", {9999, true}},
                                         {dir / "empty", {}},
                                         {dir / "link", {}},
                                         {dir / "link", {100000, false}},
                                         {dir / "missing", {}},
                                         {dir, {}},
                                         {"/dev/null", {}}}) {
    for (std::size_t piece : {std::size_t{1} << 20, std::size_t{333}}) {
      std::string joined;
      const Files::ReadFail fail = Files::readPieces(c.file, c.limits, piece, [&](std::string_view p) {
        EXPECT_LE(p.size(), piece);
        joined += p;
        return true;
      });
      const Files::Read whole = Files::read(c.file, c.limits);
      SCOPED_TRACE(c.file.string() + " " + std::to_string(c.limits.maxBytes) + " " + std::to_string(piece));
      EXPECT_EQ(fail, whole.fail);
      if (fail == Files::ReadFail::none) {
        EXPECT_EQ(joined, whole.bytes);
      }
    }
  }
  // A reader that cannot take a piece stops the read.
  int pieces = 0;
  EXPECT_EQ(Files::readPieces(dir / "f", {}, 1000, [&](std::string_view) { return ++pieces < 3; }),
            Files::ReadFail::unreadable);
  EXPECT_EQ(pieces, 3);
}

TEST_F(FilesTest, FifoIsRefusedWithoutWaitingForAWriter) {
  // Opening a FIFO for reading blocks until a writer comes unless it is opened
  // without blocking; the check must be made on what was opened.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  auto r = std::async(std::launch::async, [&] { return Files::read(dir / "fifo").fail; });
  if (r.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    // Unblock the reader so the test ends, then fail.
    int fd = ::open((dir / "fifo").c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
    FAIL() << "reading a FIFO blocked";
  }
  EXPECT_EQ(r.get(), Files::ReadFail::notRegular);
  EXPECT_EQ(Files::readPieces(dir / "fifo", {}, 4096, [](std::string_view) { return true; }),
            Files::ReadFail::notRegular);
  // A symbolic link to a FIFO is no way round it.
  std::filesystem::create_symlink(dir / "fifo", dir / "to-fifo");
  EXPECT_EQ(Files::read(dir / "to-fifo").fail, Files::ReadFail::notRegular);
}

TEST_F(FilesTest, SparseFileBeyondTheLimitIsNotRead) {
  { std::ofstream(dir / "big"); }
  std::filesystem::resize_file(dir / "big", 1ull << 40);  // sparse: a terabyte of nothing
  EXPECT_EQ(Files::read(dir / "big", {1 << 20, true}).fail, Files::ReadFail::tooLarge);
}

TEST_F(FilesTest, ExclusiveTemporaryAndInjectedFailures) {
  const auto target = dir / "t.json";
  const auto tmp = dir / ".t.json.tmp";
  EXPECT_EQ(Files::writeDurable(target, "one", {tmp}), 0);
  EXPECT_EQ(test::slurp(target), "one");
  EXPECT_FALSE(std::filesystem::exists(tmp));

  // A temporary already there belongs to someone else: left alone, nothing written.
  { std::ofstream(tmp) << "theirs"; }
  EXPECT_EQ(Files::writeDurable(target, "two", {tmp}), EEXIST);
  EXPECT_EQ(test::slurp(tmp), "theirs");
  EXPECT_EQ(test::slurp(target), "one");
  std::filesystem::remove(tmp);

  auto calls = Files::Calls::system();
  calls.fsync = [](int) {
    errno = EIO;
    return -1;
  };
  EXPECT_EQ(Files::writeDurable(target, "three", {{}, &calls}), EIO);
  EXPECT_EQ(test::slurp(target), "one");
  EXPECT_FALSE(anyTempLeft(dir));

  calls = Files::Calls::system();
  calls.write = [](int, const void*, std::size_t) -> ssize_t { return 0; };  // no progress
  EXPECT_EQ(Files::writeDurable(target, "four", {{}, &calls}), EIO);
  EXPECT_EQ(test::slurp(target), "one");
  EXPECT_FALSE(anyTempLeft(dir));
}

// A kill between the temporary's creation and the rename leaves it behind; the
// next write of the same target removes it once it is a minute old, and
// touches nothing else.
TEST_F(FilesTest, StaleTemporariesOfTheTargetAreSwept) {
  namespace fs = std::filesystem;
  auto temp = [&](const std::string& target) { return dir / ("." + target + "." + Ids::uuidUpper() + ".tmp"); };
  auto age = [](const fs::path& p, int seconds) {
    const timespec times[2] = {{::time(nullptr) - seconds, 0}, {::time(nullptr) - seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << p;
  };
  const fs::path stale = temp("settings.json"), fresh = temp("settings.json");
  const fs::path otherTarget = temp("window-state.json"), link = temp("settings.json"), folder = temp("settings.json");
  const fs::path outside = dir / "outside";
  for (const auto& p : {stale, fresh, otherTarget, outside}) ASSERT_TRUE(Files::writePrivate(p, "x"));
  fs::create_symlink(outside, link);
  fs::create_directory(folder);
  for (const auto& p : {stale, otherTarget, link, folder, outside}) age(p, 120);
  age(fresh, 10);

  ASSERT_TRUE(Files::writePrivate(dir / "settings.json", "{}"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(stale)));
  for (const auto& p : {fresh, otherTarget, link, folder, outside}) EXPECT_TRUE(fs::exists(fs::symlink_status(p))) << p;
  EXPECT_EQ(test::slurp(outside), "x");
}

TEST(Digest, Sha256OfTextAndFile) {
  EXPECT_EQ(Digest::sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Digest::sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST_F(FilesTest, FileSha256MatchesTheTextDigestAndRefusesNonRegularFiles) {
  std::string big(3 << 20, 'x');  // more than one read slice
  big[1 << 20] = 'y';
  { std::ofstream(dir / "f", std::ios::binary) << big; }
  EXPECT_EQ(Digest::fileSha256(dir / "f"), Digest::sha256Hex(big));
  EXPECT_FALSE(Digest::fileSha256(dir / "missing"));
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  EXPECT_FALSE(Digest::fileSha256(dir / "fifo"));
}

TEST(Ids, RandomHexShape) {
  EXPECT_EQ(Ids::randomHex(0), "");
  auto a = Ids::randomHex(16);
  EXPECT_EQ(a.size(), 32u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a, Ids::randomHex(16));
  EXPECT_EQ(Ids::uuidUpper().size(), 36u);
  EXPECT_GT(Dates::nowMs(), 1700000000000ull);
}

}  // namespace qvn
