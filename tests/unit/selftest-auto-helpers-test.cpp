/*
 * Checks four independent helpers: one quotes text for a script, one shortens an address to host
 * and port, one parses what a page handed back, and one reads permission bits. The first three run
 * on tables, the last on real items in a temporary folder. Bad input is answered with an empty
 * value or 0.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "autotest/runner/auto-helpers.h"
#include "test-support.h"

namespace qvn::AutoTest {
namespace {

TEST(AutoHelpersLiteral, EscapesWhatAScriptWouldMisread) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"plain", "\"plain\""},           {"a\"b\\c/d", "\"a\\\"b\\\\c\\/d\""},
      {"</script>", "\"<\\/script>\""}, {"line\nbreak\ttab", "\"line\\nbreak\\ttab\""},
      {"日本語", "\"日本語\""},         {"", "\"\""},
      {std::string("\xc3\x28", 2), ""},  // not UTF-8: nothing to splice
  };
  for (const auto& c : cases) {
    std::string lit = literal(c.in);
    EXPECT_EQ(lit, c.out) << c.in;
    // Even empty text yields two quote characters, so an empty literal can only mean that the
    // input could not be encoded. Every other literal must parse back to the text it came from.
    if (!lit.empty()) {
      EXPECT_EQ(nlohmann::json::parse(lit).get<std::string>(), c.in);
    }
  }
}

// A missing port is written as 0, so about:blank, with neither host nor port, gives :0. An empty
// result means no address or one that does not parse.
TEST(AutoHelpersHostPort, HostColonPortOrNothing) {
  struct Case {
    std::optional<std::string> in;
    std::string out;
  };
  const Case cases[] = {
      {std::nullopt, ""},
      {"", ""},
      {"https://127.0.0.1/x", "127.0.0.1:0"},
      {"http://127.0.0.1:8080/", "127.0.0.1:8080"},
      {"http://Example.test:47613", "Example.test:47613"},
      {"about:blank", ":0"},
      {"http://exa mple/", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(hostPort(c.in), c.out) << c.in.value_or("(nothing)");
}

TEST(AutoHelpersReadPage, OnlyAnObjectIsRead) {
  struct Case {
    std::string text;
    nlohmann::json qa;
    std::string other;
  };
  const Case cases[] = {
      {"", nlohmann::json::object(), ""},  // no window.__qa: nothing came back
      {"{}", nlohmann::json::object(), ""},
      {R"({"done":true,"other":"http://127.0.0.1:2"})",
       {{"done", true}, {"other", "http://127.0.0.1:2"}},
       "http://127.0.0.1:2"},
      {R"({"other":5})", {{"other", 5}}, ""},
      {R"([1,2])", nlohmann::json::object(), ""},
      {R"("text")", nlohmann::json::object(), ""},
      {"{broken", nlohmann::json::object(), ""},
  };
  for (const auto& c : cases) {
    PageRead r = readPage(c.text);
    EXPECT_EQ(r.qa, c.qa) << c.text;
    EXPECT_EQ(r.other, c.other) << c.text;
  }
}

class AutoHelpersPerm : public test::TempDir {};

TEST_F(AutoHelpersPerm, ModeBitsOfTheItemItself) {
  auto file = dir / "f";
  std::ofstream(file) << "x";
  ::chmod(file.c_str(), 0600);
  auto sub = dir / "d";
  std::filesystem::create_directory(sub);
  ::chmod(sub.c_str(), 0700);
  auto link = dir / "l";
  std::filesystem::create_symlink(file, link);
  // perm returns a plain number, so 0600 appears as 6 * 64 = 384 and 0700 as 448.
  EXPECT_EQ(perm(file), 384);
  EXPECT_EQ(perm(sub), 448);
  EXPECT_EQ(perm(dir / "missing"), 0);
  EXPECT_EQ(perm(link), 0777);  // the link, not its target
}

}  // namespace
}  // namespace qvn::AutoTest
