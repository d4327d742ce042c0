#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <filesystem>

#include "test-support.h"
#include "core/voice/sync-tree.h"

namespace qvn {
namespace {

namespace fs = std::filesystem;

// Removes what is inside the folder, by descriptor: a tree deeper than the
// path length limit cannot be removed by name.
void emptyFolder(int fd) {
  DIR* d = ::fdopendir(::dup(fd));
  ASSERT_NE(d, nullptr);
  while (const dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    struct stat st {};
    ::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW);
    if (S_ISDIR(st.st_mode)) {
      const int child = ::openat(fd, e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
      emptyFolder(child);
      ::close(child);
      ::unlinkat(fd, e->d_name, AT_REMOVEDIR);
    } else {
      ::unlinkat(fd, e->d_name, 0);
    }
  }
  ::closedir(d);
}

class SyncTree : public test::TempDir {
 protected:
  void TearDown() override {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
      emptyFolder(fd);
      ::close(fd);
    }
    TempDir::TearDown();
  }
  // A file at the given descriptor's folder.
  static void put(int fd, const char* name) {
    const int f = ::openat(fd, name, O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(f, 0);
    ASSERT_EQ(::write(f, "x", 1), 1);
    ::close(f);
  }
};

// 1,500 folders of two letters each: paths far past the length limit, which a
// walk by names never reaches while still reporting success.
TEST_F(SyncTree, EveryEntryOfATreeDeeperThanThePathLimitIsFlushed) {
  const fs::path top = dir / "tree";
  fs::create_directories(top);
  int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  put(fd, "top-file");
  const int depth = 1500;
  for (int i = 0; i < depth; ++i) {
    ASSERT_EQ(::mkdirat(fd, "dd", 0700), 0);
    if (i == 10) {
      ASSERT_EQ(::mkdirat(fd, "side", 0700), 0);
    }
    const int next = ::openat(fd, "dd", O_RDONLY | O_DIRECTORY);
    ::close(fd);
    fd = next;
    ASSERT_GE(fd, 0);
  }
  put(fd, "bottom-file");
  // A link is never followed or counted.
  ASSERT_EQ(::symlinkat(dir.c_str(), fd, "link"), 0);
  ::close(fd);
  ASSERT_GT((depth * 3), PATH_MAX);

  // The top, 1,500 chain folders, one side folder and two files.
  EXPECT_EQ(syncTree(top.string()), std::optional<std::uint64_t>(1 + depth + 1 + 2));
}

TEST_F(SyncTree, AMissingOrLinkedTopIsAnError) {
  EXPECT_EQ(syncTree((dir / "none").string()), std::nullopt);
  fs::create_directories(dir / "real");
  fs::create_symlink(dir / "real", dir / "link");
  EXPECT_EQ(syncTree((dir / "link").string()), std::nullopt);
  EXPECT_EQ(syncTree((dir / "real").string()), std::optional<std::uint64_t>(1));
}

}  // namespace
}  // namespace qvn
