/*
 * Checks the rules that need no child process: how OwnCli reads the tool's line-by-line JSON
 * output, turns messages into a prompt and picks a model, a program path and an environment, and
 * which key, bearer and model shapes OwnKeys accepts. Literal values go in and results are
 * compared directly, often as a whole object, so an extra field fails as surely as a missing one.
 * The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include "core/assistants/own-cli.h"
#include "core/assistants/own-keys.h"
#include "base/text.h"
#include "base/chars.h"

namespace qvn {
namespace {

using Json = nlohmann::json;

// The last result line sets ok and costUsd, but it carries no text, so the text of the first one
// stays, and notLoggedIn is not cleared by the later success. The second rate limit event has no
// status, so an empty object replaces the earlier report. The array, the numeric type and the init
// line without a key source add nothing.
TEST(OwnCliParse, LaterLinesWinButNotLoggedInStays) {
  const std::string lines = R"({"type":"result","subtype":"success","is_error":true,"result":"Not logged in"})"
                            "\n\n"
                            R"({"type":"rate_limit_event","rate_limit_info":{"status":"allowed"}})"
                            "\n"
                            R"({"type":"rate_limit_event","rate_limit_info":{"other":1}})"
                            "\n"
                            R"({"type":"result","subtype":"success","is_error":false,"total_cost_usd":2})"
                            "\n"
                            R"([1,2])"
                            "\n"
                            R"({"type":5})"
                            "\n"
                            R"({"type":"system","subtype":"init"})";
  const auto r = OwnCli::parse(lines);
  EXPECT_EQ(r, (Json{{"ok", true},
                     {"notLoggedIn", true},
                     {"text", "Not logged in"},
                     {"costUsd", 2.0},
                     {"rateLimit", Json::object()}}));
  // The JSON library treats 2 and 2.0 as equal, so the comparison above would also pass for an
  // integer; this line pins the conversion to a float.
  EXPECT_TRUE(r["costUsd"].is_number_float());
  EXPECT_EQ(OwnCli::parse(""), Json::object());
  EXPECT_EQ(OwnCli::parse("plain log line\n"), Json::object());
}

TEST(OwnCliParse, AnswerIsCutToTwelveThousandCharacters) {
  // "か" with a combining voiced mark: one character of two code points.
  std::string text;
  // 12001 pairs are 24002 code points and 72006 bytes. A cut counted in code points would leave
  // 6000 characters, so the expected 12000 holds only for a cut by whole characters.
  for (int i = 0; i < 12001; ++i) text += "\u304B\u3099";
  const auto r = OwnCli::parse(Json{{"type", "result"}, {"result", text}}.dump());
  EXPECT_EQ(Text::charCount(r["text"].get<std::string>()), 12000u);
  EXPECT_EQ(r["ok"], false);  // no subtype, no is_error
}

TEST(OwnCliParse, LinesAroundBrokenBytesStillParse) {
  // 0xFF and 0xFE cannot occur in UTF-8. They sit on a line of their own, so after the repair that
  // line is still not JSON and is skipped, while its neighbours are read.
  const std::string out = std::string(R"({"type":"system","subtype":"init","apiKeySource":"x"})") + "\n\xFF\xFE\n" +
                          R"({"type":"result","subtype":"success","is_error":false,"result":"ok"})";
  const auto r = OwnCli::parse(Text::repairUtf8(out));
  EXPECT_EQ(r["apiKeySource"], "x");
  EXPECT_EQ(r["text"], "ok");
}

TEST(OwnCliRules, PromptKeepsTextsAndRefusesAnyBadMessage) {
  const auto m = [](const char* role, Json text) { return Json{{"role", role}, {"text", text}}; };
  EXPECT_EQ(OwnCli::prompt(Json::array({m("user", " 二行\n目 ")})), " 二行\n目 ");
  struct Row {
    const char* name;
    Json messages;
  };
  // One bad message refuses the whole list, even between two good ones; it is not dropped with the
  // rest kept. Role names are matched with their case.
  const Row bad[] = {
      {"empty text in the middle", Json::array({m("user", "a"), m("assistant", ""), m("user", "c")})},
      {"missing role", Json::array({Json{{"text", "a"}}})},
      {"text not a string", Json::array({m("user", 1)})},
      {"role of another case", Json::array({m("User", "a")})},
      {"not a list", Json{{"role", "user"}, {"text", "a"}}},
  };
  for (const auto& r : bad) EXPECT_FALSE(OwnCli::prompt(r.messages)) << r.name;
}

TEST(OwnCliRules, ModelPlacesAndEnvironment) {
  const Json sonnetCap = "Sonnet", number = 3, opus = "opus";
  EXPECT_EQ(OwnCli::model(&opus), "opus");
  // Model names match with their case, so "Sonnet" is as unknown as a number or no value at all,
  // and each of these falls back to haiku.
  EXPECT_EQ(OwnCli::model(&sonnetCap), "haiku");
  EXPECT_EQ(OwnCli::model(&number), "haiku");
  EXPECT_EQ(OwnCli::model(nullptr), "haiku");

  const auto places = OwnCli::candidates("/h");
  EXPECT_EQ(places, (std::vector<std::string>{"/h/.local/bin/claude", "/h/.claude/local/claude",
                                              "/home/linuxbrew/.linuxbrew/bin/claude", "/usr/local/bin/claude",
                                              "/h/.npm-global/bin/claude"}));
  // Two of the places pass the probe, and the one listed earlier by candidates wins.
  EXPECT_EQ(OwnCli::find(
                "/h", [](const std::string& p) { return p == "/h/.local/bin/claude" || p == "/usr/local/bin/claude"; }),
            "/h/.local/bin/claude");

  // The given LOGNAME "z" loses to the user name "u", the empty LC_ALL is passed on as it is, and
  // PATH is built from the home folder.
  const auto env = OwnCli::environment({{"LC_ALL", ""}, {"SHELL", "/bin/zsh"}, {"LOGNAME", "z"}}, "/h", "u");
  EXPECT_EQ(
      env, (OwnCli::Env{
               {"HOME", "/h"},
               {"USER", "u"},
               {"LOGNAME", "u"},
               {"LC_ALL", ""},
               {"SHELL", "/bin/zsh"},
               {"PATH", "/h/.local/bin:/home/linuxbrew/.linuxbrew/bin:/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin"}}));
}

TEST(OwnKeysRules, ShapesAtTheirLimits) {
  struct Row {
    std::string text;
    bool key, bearer;
  };
  // Keys run from 20 to 300 characters, bearers from 1 to 8192. The rows built on 25 letters fit
  // both length ranges, so what refuses them is the tab, the line break or the non-ASCII letter.
  const Row rows[] = {
      {std::string(19, 'k'), false, true},         {std::string(20, 'k'), true, true},
      {std::string(300, 'k'), true, true},         {std::string(301, 'k'), false, true},
      {std::string(8192, 'k'), false, true},       {std::string(8193, 'k'), false, false},
      {std::string(25, 'k') + "\t", false, false}, {std::string(25, 'k') + "\n", false, false},
      {std::string(25, 'k') + "é", false, false},  {"", false, false},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(OwnKeys::validKey(r.text), r.key) << r.text.size();
    EXPECT_EQ(OwnKeys::validBearer(r.text), r.bearer) << r.text.size();
  }
  EXPECT_TRUE(OwnKeys::validModel(std::string(64, 'a')));
  EXPECT_FALSE(OwnKeys::validModel(std::string(65, 'a')));
  EXPECT_FALSE(OwnKeys::validModel("-gpt"));
  EXPECT_FALSE(OwnKeys::validModel("gpt-x\n"));  // a trailing line break never reaches a header
  EXPECT_EQ(OwnKeys::modelKey("openai"), "ownKeyModel.openai");
}

}  // namespace
}  // namespace qvn
