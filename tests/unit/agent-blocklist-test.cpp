#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>

#include "core/agent/blocklist.h"
#include "test-support.h"

namespace qvn {
namespace {

TEST(Blocklist, LinesAndMatching) {
  Blocklist list({"evil.example", "  Phish.Test.\t", "# note", "two words", "a/b.example", "\xE3\x80\x80x.example"});
  EXPECT_EQ(list.hosts, (std::set<std::string>{"evil.example", "phish.test", "x.example"}));
  EXPECT_TRUE(list.contains("EVIL.example."));
  EXPECT_TRUE(list.contains("a.b.evil.example"));
  EXPECT_FALSE(list.contains("notevil.example"));
  Blocklist three({"a.b.example"});
  EXPECT_TRUE(three.contains("x.a.b.example"));
  EXPECT_FALSE(three.contains("b.example"));
  Blocklist single({"intranet"});
  EXPECT_TRUE(single.contains("intranet"));
  EXPECT_FALSE(single.contains("x.intranet"));
}

class BlocklistLoad : public test::TempDir {
 protected:
  void write(const std::string& name, const std::string& text) { std::ofstream(dir / name, std::ios::binary) << text; }
};

TEST_F(BlocklistLoad, ReadsTxtFilesAndTheExtraList) {
  write("a.txt", "one.example\r\ntwo.example\xE2\x80\xA8three.example\vfour.example\xC2\x85" "five.example\n");
  write("b.TXT", "upper.example\n");
  write("c.list", "other.example\n");
  write("bad.txt", "ok.example\n\xFF\xFE\n");
  ASSERT_EQ(mkfifo((dir / "pipe.txt").c_str(), 0600), 0);
  std::filesystem::create_directory(dir / "folder.txt");
  write("big.txt", std::string(Blocklist::maxFileBytes + 1, 'a'));
  auto list = Blocklist::load(dir, std::string(" x.example,,y.example "));
  EXPECT_EQ(list.hosts, (std::set<std::string>{"one.example", "two.example", "three.example", "four.example",
                                               "five.example", "x.example", "y.example"}));
}

TEST_F(BlocklistLoad, MissingFolderGivesTheExtraListAlone) {
  EXPECT_TRUE(Blocklist::load(dir / "none", std::nullopt).hosts.empty());
  EXPECT_EQ(Blocklist::load(dir / "none", std::string("z.example")).hosts, std::set<std::string>{"z.example"});
}

}  // namespace
}  // namespace qvn
