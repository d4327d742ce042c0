/*
 * Checks how a Blocklist turns lines of text into host entries, how a host is matched against
 * them, and how load gathers entries from a folder and an extra comma-separated list. The loading
 * tests write real files into a temporary folder and compare the whole set of hosts, so a file
 * that is wrongly accepted shows up as a surplus entry.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>

#include "core/agent/blocklist.h"
#include "test-support.h"

namespace qvn {
namespace {

TEST(Blocklist, LinesAndMatching) {
  // Three of the six lines survive: trimming, lower-casing and dropping the final dot turn the
  // second into phish.test, and the ideographic space before x.example is trimmed too. The note,
  // the line with an inner space and the one with a slash give no entry.
  Blocklist list({"evil.example", "  Phish.Test.\t", "# note", "two words", "a/b.example", "\xE3\x80\x80x.example"});
  EXPECT_EQ(list.hosts, (std::set<std::string>{"evil.example", "phish.test", "x.example"}));
  EXPECT_TRUE(list.contains("EVIL.example."));
  EXPECT_TRUE(list.contains("a.b.evil.example"));
  // Matching goes by whole labels, so sharing an ending is not enough.
  EXPECT_FALSE(list.contains("notevil.example"));
  Blocklist three({"a.b.example"});
  EXPECT_TRUE(three.contains("x.a.b.example"));
  EXPECT_FALSE(three.contains("b.example"));
  // A one-label entry matches the host itself but not a name below it, unlike the dotted entries
  // above.
  Blocklist single({"intranet"});
  EXPECT_TRUE(single.contains("intranet"));
  EXPECT_FALSE(single.contains("x.intranet"));
}

// An entry and an asked host meet in one form whichever spelling each uses.
TEST(Blocklist, UnicodeAndASCIISpellingsMatch) {
  struct Case {
    const char* entry;
    const char* host;
  };
  const Case cases[] = {
      {"b\xC3\xBC"
       "cher.test",
       "xn--bcher-kva.test"},  // bücher.test
      {"xn--bcher-kva.test",
       "b\xC3\xBC"
       "cher.test"},
      {"B\xC3\x9C"
       "CHER.test.",
       "www.xn--bcher-kva.test."},  // BÜCHER.test. and a subdomain
      {"b\xC3\xBC"
       "cher\xE3\x80\x82test",
       "XN--BCHER-KVA.TEST"},                       // an ideographic full stop
      {"\xEF\xBD\x85vil.example", "evil.example"},  // full-width e
      {"evil.example", "a.b.\xEF\xBD\x85vil.example"},
  };
  for (const auto& c : cases) EXPECT_TRUE(Blocklist({c.entry}).contains(c.host)) << c.entry << " / " << c.host;
  EXPECT_EQ(Blocklist({"B\xC3\xBC"
                       "cher.Test."})
                .hosts,
            std::set<std::string>{"xn--bcher-kva.test"});
  // Names that differ stay apart; a name that cannot be mapped is kept as written.
  EXPECT_FALSE(Blocklist({"b\xC3\xBC"
                          "cher.test"})
                   .contains("bucher.test"));
  EXPECT_FALSE(Blocklist({"xn--bcher-kva.test"}).contains("xn--bcher-kvb.test"));
  EXPECT_TRUE(Blocklist({"a\xE2\x80\x8D"
                         "b.test"})
                  .contains("a\xE2\x80\x8D"
                            "b.test"));
}

class BlocklistLoad : public test::TempDir {
 protected:
  void write(const std::string& name, const std::string& text) { std::ofstream(dir / name, std::ios::binary) << text; }
};

TEST_F(BlocklistLoad, ReadsTxtFilesAndTheExtraList) {
  // CR LF, U+2028, vertical tab and U+0085 each end a line, so this file alone gives five hosts.
  write("a.txt",
        "one.example\r\ntwo.example\xE2\x80\xA8three.example\vfour.example\xC2\x85"
        "five.example\n");
  write("b.TXT", "upper.example\n");
  write("c.list", "other.example\n");
  // The invalid bytes on the second line cost the whole file: ok.example is not expected either.
  write("bad.txt", "ok.example\n\xFF\xFE\n");
  // A plain open of a FIFO for reading waits for a writer, so load has to pass it by for this test
  // to end.
  ASSERT_EQ(mkfifo((dir / "pipe.txt").c_str(), 0600), 0);
  std::filesystem::create_directory(dir / "folder.txt");
  write("big.txt", std::string(Blocklist::maxFileBytes + 1, 'a'));
  // The extra list is split at commas, its pieces are trimmed and the empty one between the two
  // commas is dropped.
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
