/*
 * Runs the backup store on real files in a temporary folder and checks what it keeps, lists, reads
 * and leaves behind after a failure. Times are passed in as milliseconds, so a test can put the
 * clock behind or ahead at will. Listing goes by stamp, newest first, and pruning happens as part
 * of a write, separately for each kind. The system calls that write uses sit in s.calls, where
 * tests swap them for failing ones.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <set>

#include <gtest/gtest.h>

#include "test-support.h"

#include "core/backup/backup-file.h"
#include "core/backup/backup-store.h"

namespace qvn::Backup {
namespace {
namespace fs = std::filesystem;

// 2026-10-06 01:00:00 UTC in milliseconds, a whole second, so small offsets show up directly in
// the stamps.
constexpr std::int64_t baseMs = 1791248400LL * 1000;

class StoreTest : public test::TempDir {
 protected:
  fs::path root;
  void SetUp() override {
    TempDir::SetUp();
    // Copied only after the base SetUp has run, because dir comes from the base fixture.
    root = dir;
  }

  // Collects every entry, dotfiles included, so a leftover temporary file shows up too. The
  // parameter hides the fixture's own dir.
  std::set<std::string> names(const fs::path& dir) {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
    return out;
  }
};

TEST_F(StoreTest, RetentionNeverRemovesTheFileJustWritten) {
  Store s(root / "b");
  // Ten files fill the limit for manual backups exactly, so the next write has to remove one.
  for (int k = 0; k < 10; ++k) s.write("m" + std::to_string(k), Kind::manual, baseMs + k * 60000);
  // The clock now stands a day behind every stored stamp.
  Info late = s.write("behind", Kind::manual, baseMs - 86400000);
  EXPECT_EQ(s.read(late.name), "behind");
  auto listing = s.list();
  EXPECT_EQ(listing.size(), 10u);
  EXPECT_EQ(listing.back().name, late.name);  // oldest by stamp, yet kept
  // The oldest of the others made room.
  EXPECT_FALSE(s.read(fileName(Kind::manual, baseMs)));
  EXPECT_EQ(s.read(fileName(Kind::manual, baseMs + 60000)), "m1");
}

TEST_F(StoreTest, SafetyCopyWithClockBehindSurvivesItsOwnPruning) {
  Store s(root / "b");
  // Five files fill the limit for this kind. The sixth is stamped 1970 and would be the first to
  // go if pruning went by stamp alone.
  for (int k = 0; k < 5; ++k) s.write("p", Kind::preRestore, baseMs + k * 1000);
  Info copy = s.write("safety", Kind::preRestore, 0);
  EXPECT_EQ(s.read(copy.name), "safety");
  EXPECT_EQ(s.list().size(), 5u);
}

TEST_F(StoreTest, ClockAheadStampsSortNewestAndPruningStaysPerKind) {
  Store s(root / "b");
  s.write("future", Kind::automatic, baseMs + 365LL * 86400000);
  Info now = s.write("now", Kind::automatic, baseMs);
  s.write("other kind", Kind::manual, baseMs);
  // newest goes by stamp and not by order of writing, so the file dated a year ahead wins over the
  // one written after it.
  EXPECT_EQ(s.newest(Kind::automatic)->stamp, stampString(baseMs + 365LL * 86400000));
  EXPECT_EQ(s.read(now.name), "now");
  EXPECT_EQ(s.list().size(), 3u);
}

// Files named like backups that a clock running ahead left behind, or that are
// plainly no snapshot, never push out the real backups written since.
TEST_F(StoreTest, RetentionKeepsRealBackupsBeforeStampsAheadAndJunk) {
  Store s(root / "b");
  const std::string snapshot = R"({"format":"quorvani-storage-snapshot/1","origin":"x"})";
  std::vector<std::string> real;
  for (int k = 0; k < 3; ++k) real.push_back(s.write(snapshot, Kind::manual, baseMs + k * 60000).name);
  const std::int64_t y2099 = 4070908800LL * 1000;
  // These files are put in the folder directly, so no pruning runs between them. The folder exists
  // because the writes above made it, and each temporary stream is closed at the end of its
  // statement, before the store looks.
  for (int k = 0; k < 9; ++k) std::ofstream(s.dir() / fileName(Kind::manual, y2099 + k * 60000)) << snapshot;
  // Stamped after the real ones yet no snapshot: empty, or text of another kind.
  for (int k = 0; k < 6; ++k) {
    std::ofstream(s.dir() / fileName(Kind::manual, baseMs + 90000 + k), std::ios::binary) << (k % 2 ? "" : "garbage");
  }
  // This one write prunes 19 files to 10: the three real ones and itself stay, which leaves six
  // places.
  Info now = s.write(snapshot, Kind::manual, baseMs + 180000);

  std::set<std::string> kept;
  for (const auto& e : s.list()) kept.insert(e.name);
  EXPECT_EQ(kept.size(), 10u);
  EXPECT_TRUE(kept.count(now.name));
  for (const auto& n : real) EXPECT_TRUE(kept.count(n)) << n;
  // Six of the nine stamped ahead fill the rest, the newest of them first.
  for (int k = 0; k < 9; ++k) EXPECT_EQ(kept.count(fileName(Kind::manual, y2099 + k * 60000)), k >= 3 ? 1u : 0u) << k;
  for (int k = 0; k < 6; ++k) EXPECT_FALSE(kept.count(fileName(Kind::manual, baseMs + 90000 + k))) << k;
}

// Junk takes a place only while no real backup needs it.
TEST_F(StoreTest, JunkStaysWhileThereIsRoom) {
  Store s(root / "b");
  // No write has made the folder yet, and an ofstream does not create one.
  fs::create_directories(s.dir());
  std::ofstream(s.dir() / fileName(Kind::automatic, baseMs + 1), std::ios::binary) << "";
  s.write("{}", Kind::automatic, baseMs);
  EXPECT_EQ(s.list().size(), 2u);
}

TEST_F(StoreTest, ModesAndSameMillisecondNames) {
  Store s(root / "deep" / "b");
  Info a = s.write("a", Kind::manual, baseMs);
  Info b = s.write("b", Kind::manual, baseMs);
  EXPECT_NE(a.name, b.name);
  // A taken name moves the stamp on by one millisecond instead of replacing the file.
  EXPECT_EQ(b.stamp, stampString(baseMs + 1));
  struct stat st {};
  ASSERT_EQ(::stat(s.dir().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((s.dir() / a.name).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(StoreTest, OnlyRegularFilesWithBackupNamesAreListedOrRead) {
  Store s(root / "b");
  Info real = s.write("real", Kind::manual, baseMs);
  const fs::path dir = s.dir();
  // The link points to a good backup, so it can only be refused for being a link.
  fs::create_symlink(dir / real.name, dir / fileName(Kind::manual, baseMs + 1000));
  fs::create_directory(dir / fileName(Kind::manual, baseMs + 2000));
  std::ofstream(dir / "notes.json") << "{}";
  std::ofstream(dir / ("." + fileName(Kind::manual, baseMs + 3000))) << "{}";
  ASSERT_EQ(s.list().size(), 1u);
  // The last name leads to the real file, yet it is refused because the name itself must match,
  // not just the file it reaches.
  for (const std::string& name : {fileName(Kind::manual, baseMs + 1000), fileName(Kind::manual, baseMs + 2000),
                                  std::string("notes.json"), "./" + real.name}) {
    EXPECT_FALSE(s.read(name)) << name;
    EXPECT_FALSE(s.readSealed(name)) << name;
  }
  EXPECT_EQ(s.read(real.name), "real");
  auto sealed = s.readSealed(real.name);
  ASSERT_TRUE(sealed && sealed->view());
  EXPECT_EQ(sealed->view()->text(), "real");
}

TEST_F(StoreTest, OversizedOrBrokenFilesReadAsNothing) {
  Store s(root / "b");
  s.write("x", Kind::manual, baseMs);
  const std::string big = fileName(Kind::manual, baseMs + 1000);
  { std::ofstream f(s.dir() / big); }
  fs::resize_file(s.dir() / big, maxBytes + 1);  // sparse
  const std::string bad = fileName(Kind::manual, baseMs + 2000);
  std::ofstream(s.dir() / bad) << "\xff\xfe";
  // Listing looks at name and file type, not at content, so files that cannot be read still count.
  EXPECT_EQ(s.list().size(), 3u);
  EXPECT_FALSE(s.read(big));
  EXPECT_FALSE(s.read(bad));
  EXPECT_FALSE(s.readSealed(big));
  EXPECT_FALSE(s.readSealed(bad));
  // Text with U+0000 is no snapshot text either way.
  const std::string nul = fileName(Kind::manual, baseMs + 3000);
  // The length 3 is needed to carry the NUL into the file.
  std::ofstream(s.dir() / nul) << std::string("{\0}", 3);
  EXPECT_FALSE(s.read(nul));
  EXPECT_FALSE(s.readSealed(nul));
}

TEST_F(StoreTest, MissingFolderListsEmpty) {
  Store s(root / "none");
  // Looking must not create anything: list and newest treat a missing folder as empty, and the
  // last check confirms it is still missing.
  EXPECT_TRUE(s.list().empty());
  EXPECT_FALSE(s.newest());
  EXPECT_FALSE(fs::exists(root / "none"));
}

// Each failure of a write must leave exactly the earlier files, whole.
TEST_F(StoreTest, InjectedFailuresLeaveOldFilesAndNoPartialFile) {
  struct Case {
    const char* what;
    FileCalls calls;
  };
  auto sys = FileCalls::system();
  // Builds a write that passes at most firstChunk bytes through once and then fails with err. With
  // 3, a 4096-byte text gets 3 bytes into the file before ENOSPC. The flag is held by shared
  // pointer so that copies of the function, made when the calls are assigned, count as one.
  auto failingWrite = [](int err, std::size_t firstChunk) {
    auto first = std::make_shared<bool>(true);
    return [=](int fd, const void* p, std::size_t n) -> ssize_t {
      if (*first) {
        *first = false;
        return ::write(fd, p, std::min(n, firstChunk));
      }
      errno = err;
      return -1;
    };
  };
  const Case cases[] = {
      {"ENOSPC after a short write", {failingWrite(ENOSPC, 3), sys.fsync, sys.rename}},
      {"EIO on write", {failingWrite(EIO, 0), sys.fsync, sys.rename}},
      {"write makes no progress", {[](int, const void*, std::size_t) -> ssize_t { return 0; }, sys.fsync, sys.rename}},
      {"EIO on fsync",
       {sys.write,
        [](int) {
          errno = EIO;
          return -1;
        },
        sys.rename}},
      {"rename fails",
       {sys.write, sys.fsync,
        [](const char*, const char*) {
          errno = EIO;
          return -1;
        }}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Store s(root / c.what);
    std::vector<Info> old;
    for (int k = 0; k < 10; ++k) old.push_back(s.write("old" + std::to_string(k), Kind::manual, baseMs + k));
    const auto before = names(s.dir());
    // Swapped in only after the ten old files exist, as those need working calls.
    s.calls = c.calls;
    // The folder is already full for this kind, so a write that pruned before it had succeeded
    // would lose an old file and fail the compare below.
    EXPECT_THROW(s.write(std::string(4096, 'n'), Kind::manual, baseMs + 100), WriteError);
    EXPECT_EQ(names(s.dir()), before);
    for (int k = 0; k < 10; ++k) EXPECT_EQ(s.read(old[k].name), "old" + std::to_string(k));
  }
}

TEST_F(StoreTest, ShortWritesAreResumed) {
  Store s(root / "b");
  // At 7 bytes a call, 1000 bytes take at least 143 calls. Each must carry on where the last one
  // stopped, or the text read back would differ.
  s.calls.write = [](int fd, const void* p, std::size_t n) { return ::write(fd, p, std::min<std::size_t>(n, 7)); };
  std::string text(1000, 'q');
  Info i = s.write(text, Kind::manual, baseMs);
  EXPECT_EQ(s.read(i.name), text);
  EXPECT_EQ(i.bytes, 1000u);
}

TEST_F(StoreTest, StaleTemporaryOfTheSameNameFailsThenIsCleared) {
  Store s(root / "b");
  s.write("first", Kind::automatic, baseMs - 1000);
  // The temporary name is the final name with a dot before it and .tmp after it.
  const fs::path stale = s.dir() / ("." + fileName(Kind::manual, baseMs) + ".tmp");
  std::ofstream(stale) << "half";
  // A leftover under the same temporary name is neither overwritten nor removed by the write it
  // blocks. The next write that succeeds clears it, even though it is of another kind.
  EXPECT_THROW(s.write("blocked", Kind::manual, baseMs), WriteError);
  EXPECT_TRUE(fs::exists(stale));
  s.write("next", Kind::automatic, baseMs + 1000);
  EXPECT_FALSE(fs::exists(stale));
}

TEST_F(StoreTest, FolderBelowARegularFileCannotBeMade) {
  Store s(root / "b");
  Info i = s.write("kept", Kind::manual, baseMs);
  // A regular file stands where a parent folder would be needed, so creating the folder fails, and
  // that has to surface as WriteError too.
  Store blocked(s.dir() / i.name / "sub");
  EXPECT_THROW(blocked.write("w", Kind::manual, baseMs), WriteError);
  EXPECT_EQ(s.read(i.name), "kept");
}

}  // namespace
}  // namespace qvn::Backup
