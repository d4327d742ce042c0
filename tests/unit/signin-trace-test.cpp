/*
 * Checks the sign-in trace, a text file with one JSON object a line. sanitize reduces a value to a
 * short word, line builds the record from sanitised values, and append adds it to the file while
 * holding the file to 200 lines. The file tests also put links, pipes and unreadable content in
 * the way of append.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <regex>

#include "core/rules/constants.h"
#include "core/signin/auth-trace.h"
#include "test-support.h"

namespace qvn {
namespace {

TEST(AuthTraceSanitize, RedactsFreeTextAndKeepsShortWords) {
  // Blanks, control characters, "%", "+" and broken UTF-8 redact the whole text. Other unwanted
  // characters are dropped one by one, so "Ab_日本-9." gives "ab_-9."; if nothing remains the answer
  // is "none". The NUL row states its length, since a plain literal would end at the NUL.
  const std::pair<std::string, std::string> rows[] = {
      {"ok ", "redacted"},      {"a\tb", "redacted"},
      {"a\nb", "redacted"},     {std::string("a\0b", 3), "redacted"},
      {"a\u0085b", "redacted"}, {"a\u3000b", "redacted"},
      {"50%", "redacted"},      {"a+b", "redacted"},
      {"\xff", "redacted"},     {"日本語", "none"},
      {"Ab_日本-9.", "ab_-9."}, {"session_started", "session_started"},
      {"!!!", "none"},
  };
  for (const auto& [text, expect] : rows) EXPECT_EQ(AuthTrace::sanitize(text), expect) << text;
}

TEST(AuthTraceLine, SortedKeysSanitisedValuesAndACleanTime) {
  EXPECT_EQ(AuthTrace::line("2026-12-19T09:00:00+09:00", "session_started", "aswebauth", "ok"),
            R"({"at":"2026-12-19T09:00:00+09:00","detail":"ok","stage":"session_started","via":"aswebauth"})");
  // The time keeps date-time characters alone and at most 40 of them: "12" from the tagged text,
  // then 38 of the fifty ones. The callback address is redacted whole, so its code does not reach
  // the trace.
  EXPECT_EQ(
      AuthTrace::line("<b>12 x</b>" + std::string(50, '1'), "S", Rules::callback + "?code=c", ""),
      R"({"at":")" + std::string("12") + std::string(38, '1') + R"(","detail":"none","stage":"s","via":"redacted"})");
}

TEST(AuthTraceNow, IsAnInternetDateTime) {
  EXPECT_TRUE(std::regex_match(AuthTrace::now(), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d))")))
      << AuthTrace::now();
}

class AuthTraceFile : public test::TempDir {
 protected:
  std::filesystem::path file() const { return dir / "auth-trace.jsonl"; }
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    std::ifstream in(file());
    // getline strips the line feeds, so the final one adds no empty element.
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
  }
};

TEST_F(AuthTraceFile, MissingFileGetsOneLineAndAFinalLineFeed) {
  ASSERT_TRUE(AuthTrace::append(file(), "{\"n\":1}"));
  EXPECT_EQ(test::slurp(file()), "{\"n\":1}\n");
  struct stat st {};
  ASSERT_EQ(::stat(file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(AuthTraceFile, KeepsTheNewestTwoHundredAndDropsEmptyLines) {
  std::string text = "\n\n";
  for (int i = 0; i < 200; ++i) text += "l" + std::to_string(i) + "\n\n";
  std::ofstream(file(), std::ios::binary) << text.substr(0, text.size() - 1);  // last line without a line feed
  ASSERT_TRUE(AuthTrace::append(file(), "new"));
  auto got = lines();
  ASSERT_EQ(got.size(), 200u);
  // The 200 old lines and the new one make 201, so l0 falls out and l1 to l199 fill indexes 0 to
  // 198.
  EXPECT_EQ(got.front(), "l1");
  EXPECT_EQ(got[198], "l199");
  EXPECT_EQ(got.back(), "new");
}

TEST_F(AuthTraceFile, ForeignFilesStartAFreshTrace) {
  const auto target = dir / "other";
  std::ofstream(target) << "someone else's\n";
  std::filesystem::create_symlink(target, file());
  // The link is replaced by a regular file; following it would have changed the target.
  ASSERT_TRUE(AuthTrace::append(file(), "a"));
  EXPECT_EQ(test::slurp(file()), "a\n");
  EXPECT_EQ(test::slurp(target), "someone else's\n");

  // The bytes after "old" are not valid UTF-8, and that discards the readable line with them.
  std::ofstream(file(), std::ios::binary) << "old\n\xff\xfe\n";
  ASSERT_TRUE(AuthTrace::append(file(), "b"));
  EXPECT_EQ(test::slurp(file()), "b\n");

  std::ofstream(file(), std::ios::binary) << std::string(10 << 20, 'x') << "\n";
  ASSERT_TRUE(AuthTrace::append(file(), "c"));
  EXPECT_EQ(test::slurp(file()), "c\n");

  std::filesystem::remove(file());
  // Opening a pipe for reading would wait for a writer. The append has to replace it, or the slurp
  // below would hang as well.
  ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
  ASSERT_TRUE(AuthTrace::append(file(), "d"));
  EXPECT_EQ(test::slurp(file()), "d\n");
}

TEST_F(AuthTraceFile, AFailedWriteKeepsTheOldFile) {
  ASSERT_TRUE(AuthTrace::append(file(), "kept"));
  // A folder where the trace's folder should be: nothing can be written below it.
  const auto blocked = dir / "plain" / "auth-trace.jsonl";
  // "plain" is a regular file, so no path below it can be created and the append has to answer
  // false.
  std::ofstream(dir / "plain") << "x";
  EXPECT_FALSE(AuthTrace::append(blocked, "lost"));
  EXPECT_EQ(test::slurp(file()), "kept\n");
}

}  // namespace
}  // namespace qvn
