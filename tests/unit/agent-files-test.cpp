// The folder readers and the walk against real files: links, special files,
// limits, and a component swapped for an outside link while reads run.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "base/base64.h"
#include "core/agent/folder-rules.h"
#include "core/agent/folder-store.h"
#include "test-support.h"

namespace qvn {
namespace {

namespace fs = std::filesystem;

// Gives each test a granted folder with a subfolder and, beside it, a folder whose bytes must
// never come back. The store's calls take root, the resolved path of the granted folder, so it is
// worked out once the folders exist. The marker text in outside.txt lets a test recognise a leak
// by its content.
class AgentFiles : public test::TempDir {
 protected:
  void SetUp() override {
    TempDir::SetUp();
    rootDir = dir / "granted";
    outside = dir / "outside";
    fs::create_directories(rootDir / "sub");
    fs::create_directories(outside);
    put(outside / "outside.txt", "OUTSIDE BYTES");
    root = FolderStore::realURL(rootDir.string());
  }
  static void put(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }
  // Sets a file's length without writing data, so files of many megabytes cost little time or disk
  // space and read as zeros. A failed ASSERT leaves only this helper, not the test that called it.
  static void sparse(const fs::path& p, off_t size) {
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
  }
  // Folds the outcome into one string, the refusal's text or "read", so that an unexpected success
  // shows up as a plain mismatch.
  std::string deny(const std::string& rel) {
    try {
      FolderStore::load(root, rel);
      return "read";
    } catch (const FolderStore::Deny& d) {
      return d.why;
    }
  }
  std::string denyRange(const std::string& rel, std::int64_t b, std::int64_t e) {
    try {
      FolderStore::loadRange(root, rel, b, e);
      return "read";
    } catch (const FolderStore::Deny& d) {
      return d.why;
    }
  }
  fs::path rootDir, outside;
  std::string root;
};

TEST_F(AgentFiles, SpecialFilesAnswerAtOnce) {
  // All the special files here end in .md, a kind that may be read, so a refusal comes from what
  // the file is and not from its name.
  ASSERT_EQ(::mkfifo((rootDir / "pipe.md").c_str(), 0600), 0);
  fs::create_directories(rootDir / "folder.md");
  int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string sock = (rootDir / "sock.md").string();
  // sun_path is a short fixed array and strcpy checks no length, so a long temporary folder must
  // stop the test here; the strict comparison leaves room for the closing zero.
  ASSERT_LT(sock.size(), sizeof addr.sun_path);
  std::strcpy(addr.sun_path, sock.c_str());
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // Making a device node usually needs privileges, so its case runs only where mknod succeeds.
  const bool canMknod = ::mknod((rootDir / "dev.md").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;

  // The time limit is there for the FIFO: a blocking open for reading would wait for a writer that
  // never comes.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(deny("pipe.md"), "PATH: ふつうのファイルではありません");
  EXPECT_EQ(deny("folder.md"), "PATH: ふつうのファイルではありません");
  // A socket file cannot be opened by path at all, so it gets the same answer as a missing file,
  // not the one for a wrong file type.
  EXPECT_EQ(deny("sock.md"), "PATH: 開けませんでした");
  if (canMknod) {
    EXPECT_EQ(deny("dev.md"), "PATH: ふつうのファイルではありません");
  }
  EXPECT_EQ(deny("none.md"), "PATH: 開けませんでした");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  ::close(s);

  auto listed = FolderStore::walk(root, std::chrono::steady_clock::now() + std::chrono::seconds(30));
  ASSERT_TRUE(listed);
  EXPECT_TRUE(listed->files.empty());
}

TEST_F(AgentFiles, LinksAreFollowedOnlyInside) {
  put(rootDir / "a.md", "inside");
  put(rootDir / ".env", "SECRET=1");
  fs::create_symlink(rootDir / "a.md", rootDir / "alias-in.txt");
  // The alias has a harmless name, but the target's name is judged too, so it is refused as a
  // secret.
  fs::create_symlink(rootDir / ".env", rootDir / "alias.md");
  fs::create_symlink(outside / "outside.txt", rootDir / "out.txt");
  fs::create_symlink(outside, rootDir / "sub" / "escape");

  auto in = FolderStore::load(root, "alias-in.txt");
  EXPECT_EQ(in.text, "inside");
  EXPECT_EQ(in.name, "a.md");  // the target's name and kind
  EXPECT_EQ(deny("alias.md"), AgentRules::secretText);
  EXPECT_EQ(deny("out.txt"), "OUTSIDE: 選んだフォルダの外を指しています");
  EXPECT_EQ(deny("sub/escape/outside.txt"), "OUTSIDE: 選んだフォルダの外を指しています");
  // No tool.exe exists, so this answer shows that the kind is judged before the file is opened.
  EXPECT_EQ(deny("tool.exe"), "KIND: この種類のファイルは読めません（文字・PDF・画像だけ）");

  // Links followed by hand below the folder, as realpath would follow them.
  put(rootDir / "sub" / "b.md", "B");
  fs::create_directories(rootDir / ".git");
  put(rootDir / ".git" / "x.md", "hidden");
  fs::create_symlink(dir / "granted", dir / "granted-link");
  // A relative target starts from the folder that holds the link. This one steps out of the
  // granted folder and back in, which is allowed because only the place it ends at counts.
  fs::create_symlink("../granted/a.md", rootDir / "up-and-back.md");
  // The target's text does not begin with root, though it leads inside; comparing the link's text
  // with root would refuse it wrongly.
  fs::create_symlink(dir / "granted-link" / "a.md", rootDir / "spelled-through-a-link.md");
  fs::create_symlink("sub", rootDir / "sub-link");
  fs::create_symlink(".git", rootDir / "git-link");
  fs::create_symlink("loop.md", rootDir / "loop.md");
  fs::create_symlink("none.md", rootDir / "dangling.md");
  // From the granted folder this goes into sub, back, up to the parent and into outside, so the
  // ".." pieces have to be followed one by one.
  fs::create_symlink("sub/../../outside/outside.txt", rootDir / "climb.txt");
  // Leads to the granted folder itself, whose name has no extension, hence the answer about the
  // kind and not about the file type.
  fs::create_symlink("sub/..", rootDir / "here.md");
  const std::pair<const char*, const char*> cases[] = {
      {"up-and-back.md", "inside"},
      {"spelled-through-a-link.md", "inside"},
      {"sub-link/b.md", "B"},
      {"git-link/x.md", AgentRules::secretText},
      {"loop.md", "PATH: 開けませんでした"},
      {"dangling.md", "PATH: 開けませんでした"},
      {"climb.txt", "OUTSIDE: 選んだフォルダの外を指しています"},
      {"here.md", "KIND: この種類のファイルは読めません（文字・PDF・画像だけ）"},
      {"sub/none/x.md", "PATH: 開けませんでした"},
      {"sub/none/x.exe", "KIND: この種類のファイルは読めません（文字・PDF・画像だけ）"},
      {"a.md/x.md", "PATH: 開けませんでした"},
  };
  // The last rows fix the order of checks on paths that cannot be opened: below the missing folder
  // sub/none, x.exe is refused for its kind and x.md for the failed open. A file used as a folder,
  // as in a.md/x.md, is a failed open too.
  for (const auto& [rel, want] : cases) {
    std::string got;
    try {
      got = *FolderStore::load(root, rel).text;
    } catch (const FolderStore::Deny& d) {
      got = d.why;
    }
    EXPECT_EQ(got, want) << rel;
  }

  auto listed = FolderStore::walk(root, std::chrono::steady_clock::now() + std::chrono::seconds(30));
  ASSERT_TRUE(listed);
  // The walk lists no links, even those load would follow, so two ordinary files remain. The
  // skipped two are .env and .git, which counts once.
  ASSERT_EQ(listed->files.size(), 2u);
  EXPECT_EQ(listed->files[0].path, "a.md");
  EXPECT_EQ(listed->files[1].path, "sub/b.md");
  EXPECT_EQ(listed->skippedSecret, 2);
}

TEST_F(AgentFiles, SizeLimitsAndText) {
  // Images and PDFs have limits of their own. One byte over is refused, while a file of exactly
  // the limit is read.
  sparse(rootDir / "big.png", AgentRules::maxImageBytes + 1);
  sparse(rootDir / "big.pdf", AgentRules::maxFileBytes + 1);
  sparse(rootDir / "ok.png", AgentRules::maxImageBytes);
  EXPECT_EQ(deny("big.png"), "BIG: 大きすぎます（20MB まで）");
  EXPECT_EQ(deny("big.pdf"), "BIG: 大きすぎます（50MB まで）");
  EXPECT_EQ(FolderStore::load(root, "ok.png").size, AgentRules::maxImageBytes);

  // The bytes are "a", an invalid 0xff, a zero and "b". The explicit length keeps the zero, at
  // which a plain literal would end; the invalid byte comes back as U+FFFD.
  put(rootDir / "bad.txt", std::string("a\xff") + std::string("\0b", 2));
  EXPECT_EQ(FolderStore::load(root, "bad.txt").text, std::string("a\xEF\xBF\xBD") + std::string("\0b", 2));

  put(rootDir / "long.txt", std::string(AgentRules::maxTextChars + 1, 'x'));
  auto t = FolderStore::load(root, "long.txt");
  // Text that is too long is cut, not refused, and size still gives the length of the whole file.
  EXPECT_TRUE(t.truncated);
  EXPECT_EQ(t.text->size(), static_cast<std::size_t>(AgentRules::maxTextChars));
  EXPECT_EQ(t.size, AgentRules::maxTextChars + 1);

  put(rootDir / "a.pdf", "%PDF-1.4 hello");
  EXPECT_EQ(Base64::decode(FolderStore::load(root, "a.pdf").base64->view()->text()), "%PDF-1.4 hello");
  // The file has 14 bytes and the end of a range is exclusive: 9 to 14 gives the last five,
  // "hello", while an end of 15 is refused instead of being shortened.
  EXPECT_EQ(denyRange("a.pdf", 0, 15).substr(0, 5), "RANGE");
  auto r = FolderStore::loadRange(root, "a.pdf", 9, 14);
  EXPECT_EQ(Base64::decode(r["base64"].get<std::string>()), "hello");
  EXPECT_EQ(r["size"], 14);
}

// The size seen at opening says nothing about how much a later read will find. Each load that
// races the writer must therefore stay within the limit or refuse; both outcomes pass.
TEST_F(AgentFiles, GrowingFileIsCutAtTheLimit) {
  const fs::path p = rootDir / "grow.png";
  sparse(p, 10);
  std::atomic<bool> stop{false};
  // Keeps the file growing past the limit while it is read.
  std::thread writer([&] {
    int fd = ::open(p.c_str(), O_WRONLY | O_APPEND);
    std::string chunk(1 << 20, 'x');
    while (!stop && fd >= 0) {
      if (::write(fd, chunk.data(), chunk.size()) <= 0) break;
      struct stat st;
      // Stops 8 MiB past the limit, so the file cannot fill the disk however long the loads take.
      if (::fstat(fd, &st) == 0 && st.st_size > AgentRules::maxImageBytes + (8 << 20)) break;
    }
    if (fd >= 0) ::close(fd);
  });
  for (int i = 0; i < 50; ++i) {
    try {
      auto l = FolderStore::load(root, "grow.png");
      EXPECT_LE(l.size, AgentRules::maxImageBytes);
    } catch (const FolderStore::Deny& d) {
      EXPECT_EQ(d.why, "BIG: 大きすぎます（20MB まで）");
    }
  }
  stop = true;
  // A std::thread destroyed while still joinable ends the program, so the join has to come before
  // the test returns.
  writer.join();
}

TEST_F(AgentFiles, SwappedComponentNeverLeaksOutsideBytes) {
  fs::create_directories(rootDir / "sw");
  // Shares its name with the file in the outside folder, so the path exists whichever folder "sw"
  // stands for and only the content tells them apart.
  put(rootDir / "sw" / "outside.txt", "INSIDE");
  const fs::path flip = rootDir / "sw";
  const fs::path keep = rootDir / "sw-real";
  const fs::path link = rootDir / "sw-link";
  fs::create_symlink(outside, link);
  // Swaps "sw" between the inside folder and a link to the outside folder.
  std::optional<test::Swapper> swapper(std::in_place, flip, link, keep);
  int leaked = 0, read = 0;
  for (int i = 0; i < 10'000; ++i) {
    try {
      auto l = FolderStore::load(root, "sw/outside.txt");
      ++read;
      if (l.text && l.text->find("OUTSIDE") != std::string::npos) ++leaked;
    } catch (const FolderStore::Deny&) {
    }
  }
  swapper.reset();
  EXPECT_EQ(leaked, 0);
  // Without at least one successful read, zero leaks would prove nothing, as every load might have
  // been refused.
  EXPECT_GT(read, 0);
}

TEST_F(AgentFiles, WalkLimitsAndOrder) {
  fs::path deep = rootDir;
  // Folder dN holds its f.md at level N + 1, so the one in d7 is the last within the limit and
  // those in d8 and d9 lie too deep.
  for (int i = 1; i <= 9; ++i) {
    deep /= "d" + std::to_string(i);
    fs::create_directories(deep);
    put(deep / "f.md", "x");
  }
  fs::create_directories(rootDir / ".git");
  put(rootDir / ".git" / "config.md", "x");
  put(rootDir / "x.docx", "x");
  put(rootDir / "B.md", "x");
  put(rootDir / "a.md", "x");
  put(rootDir / "\xff.md", "bad name");
  // Names the page could not give back are not listed, nor what lies below them.
  put(rootDir / "back\\slash.md", "x");
  fs::create_directories(rootDir / "back\\slash");
  put(rootDir / "back\\slash" / "c.md", "x");
  // Six names of 200 characters, six slashes and the seven characters of long.md make 1,213. The
  // file is only at level 7, so its length keeps it out, not its depth.
  fs::path longWay = rootDir;
  for (int i = 0; i < 6; ++i) longWay /= std::string(200, 'a' + i);
  fs::create_directories(longWay);
  put(longWay / "long.md", "x");  // a path of 1,213 characters
  // UTIME_OMIT leaves the access time alone. The modification time is set 1,000 seconds before
  // 1970, which the listing has to give as 0.
  struct timespec times[2] = {{0, UTIME_OMIT}, {-1000, 0}};
  ::utimensat(AT_FDCWD, (rootDir / "a.md").c_str(), times, 0);

  auto l = FolderStore::walk(root, std::chrono::steady_clock::now() + std::chrono::seconds(30));
  ASSERT_TRUE(l);
  std::vector<std::string> paths;
  for (const auto& f : l->files) paths.push_back(f.path);
  // Files at level 8 are listed, nothing deeper; byte order sorts "B" before "a".
  ASSERT_EQ(paths.size(), 9u);
  EXPECT_EQ(paths[0], "B.md");
  EXPECT_EQ(paths[1], "a.md");
  // The deepest file comes first because "d2" sorts before "f.md" at each level. With d1 to d7
  // giving one file each, B.md and a.md make nine.
  EXPECT_EQ(paths[2], "d1/d2/d3/d4/d5/d6/d7/f.md");
  EXPECT_EQ(paths.back(), "d1/f.md");
  EXPECT_EQ(l->files[1].modified, 0u);
  EXPECT_EQ(l->skippedSecret, 1);
  // Entries left out for their depth, name or kind do not make the listing truncated.
  EXPECT_FALSE(l->truncated);
  // A root that does not exist gives no listing at all, unlike a walk that runs out of time.
  EXPECT_FALSE(FolderStore::walk((dir / "none").string(), std::chrono::steady_clock::now()));
  auto json = FolderStore::listReply(root, *l).dump();
  EXPECT_NE(json.find("\"skippedSecret\":1"), std::string::npos);
}

TEST_F(AgentFiles, WalkStopsAtFiveThousandListed) {
  // One file more than a listing holds; removing one afterwards shows that exactly 5,000 still
  // counts as complete.
  for (int i = 0; i < 5001; ++i) put(rootDir / ("f" + std::to_string(i) + ".txt"), "");
  auto l = FolderStore::walk(root, std::chrono::steady_clock::now() + std::chrono::seconds(60));
  ASSERT_TRUE(l);
  EXPECT_EQ(l->files.size(), 5000u);
  EXPECT_TRUE(l->truncated);
  fs::remove(rootDir / "f0.txt");
  l = FolderStore::walk(root, std::chrono::steady_clock::now() + std::chrono::seconds(60));
  EXPECT_EQ(l->files.size(), 5000u);
  EXPECT_FALSE(l->truncated);
  // Past its time a walk answers what it has, as truncated.
  l = FolderStore::walk(root, std::chrono::steady_clock::now() - std::chrono::seconds(1));
  ASSERT_TRUE(l);
  EXPECT_TRUE(l->truncated);
}

}  // namespace
}  // namespace qvn
