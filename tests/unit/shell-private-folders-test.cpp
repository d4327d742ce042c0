/*
 * Checks that PrivateFolders::prepare leaves the data and cache folders, their webkit subfolders
 * and the cookie file open to the owner alone, whether they are new or already there with wider
 * modes. Modes are read back from the real file system, and a symbolic link in place of a folder
 * or of the cookie file has to be refused.
 */
#include <sys/stat.h>

#include "base/files.h"
#include "core/shell/private-folders.h"
#include "test-support.h"

namespace qvn {
namespace {

using PrivateFoldersTest = test::TempDir;

// lstat looks at a link itself, not at its target. A path that cannot be read gives 07777, which
// equals none of the expected modes, so a missing folder fails the comparison.
unsigned modeOf(const std::filesystem::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return 07777;
  return st.st_mode & 07777;
}

// Runs with a loose umask, as a desktop session often has, and puts the old one back.
struct Umask {
  // umask returns the previous mask, and the destructor puts it back. The mask belongs to the
  // whole process, so it would otherwise carry over into later tests.
  explicit Umask(mode_t m) : old(::umask(m)) {}
  ~Umask() { ::umask(old); }
  mode_t old;
};

TEST_F(PrivateFoldersTest, FreshFoldersAndCookieFileAreOwnerOnlyUnderALooseUmask) {
  Umask loose(022);
  auto data = dir / "share" / "app.test";
  auto cache = dir / "cache" / "app.test";
  ASSERT_TRUE(PrivateFolders::prepare(data, cache));
  // The parents share and cache did not exist either, so they must be as narrow as the folders
  // inside them.
  for (const auto& d : {dir / "share", data, data / "webkit", dir / "cache", cache, cache / "webkit"})
    EXPECT_EQ(modeOf(d), 0700u) << d;
  EXPECT_EQ(PrivateFolders::cookieFile(data), data / "webkit" / "cookies.sqlite");
  EXPECT_EQ(modeOf(PrivateFolders::cookieFile(data)), 0600u);
  EXPECT_EQ(std::filesystem::file_size(PrivateFolders::cookieFile(data)), 0u);
}

TEST_F(PrivateFoldersTest, ExistingOpenFoldersAreNarrowedAndCookiesKept) {
  Umask loose(022);
  auto data = dir / "data";
  auto cache = dir / "cache";
  std::filesystem::create_directories(data / "webkit");
  std::filesystem::create_directories(cache);
  ::chmod(data.c_str(), 0755);
  ::chmod((data / "webkit").c_str(), 0777);
  ::chmod(cache.c_str(), 0755);
  auto cookies = PrivateFolders::cookieFile(data);
  { std::ofstream(cookies) << "SQLite format 3"; }
  ::chmod(cookies.c_str(), 0644);
  ASSERT_TRUE(PrivateFolders::prepare(data, cache));
  for (const auto& d : {data, data / "webkit", cache, cache / "webkit"}) EXPECT_EQ(modeOf(d), 0700u) << d;
  EXPECT_EQ(modeOf(cookies), 0600u);
  // Narrowing the mode must not empty or replace an existing cookie store.
  EXPECT_EQ(test::slurp(cookies), "SQLite format 3");
}

TEST_F(PrivateFoldersTest, LinkInPlaceOfAFolderOrTheCookieFileIsRefused) {
  auto elsewhere = dir / "elsewhere";
  std::filesystem::create_directories(elsewhere);
  ::chmod(elsewhere.c_str(), 0755);
  std::filesystem::create_directory_symlink(elsewhere, dir / "linked");
  EXPECT_FALSE(Files::makePrivateDir(dir / "linked"));
  // A chmod through the link would have changed the target's mode.
  EXPECT_EQ(modeOf(elsewhere), 0755u);

  auto data = dir / "data";
  std::filesystem::create_directories(data / "webkit");
  std::filesystem::create_symlink(elsewhere / "target", PrivateFolders::cookieFile(data));
  EXPECT_FALSE(PrivateFolders::prepare(data, dir / "cache"));
  // Opening the cookie file for creation through the dangling link would have made this target
  // appear.
  EXPECT_FALSE(std::filesystem::exists(elsewhere / "target"));
}

}  // namespace
}  // namespace qvn
