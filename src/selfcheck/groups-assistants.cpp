/*
 * Gives the own-key and command-line assistant rules literal inputs and records their answers.
 * Results with several parts, such as headers, environments or parsed output, are flattened into
 * one string so that a single record covers them all. The JSON helpers replace a missing or
 * wrongly typed field with a fixed fallback, so a bad reply appears as a mismatch and not as an
 * exception. The groups share nothing but the run's record list.
 */
#include "selfcheck/groups-assistants.h"

#include <algorithm>
#include <charconv>
#include <nlohmann/json.hpp>

#include "core/assistants/own-cli.h"
#include "core/assistants/own-keys.h"
#include "base/chars.h"

namespace qvn::SelfTest {
namespace {

using Json = nlohmann::json;

// Without a precision, to_chars gives the shortest text that reads back as the same double,
// independent of the locale: 0.0017 stays "0.0017". Such text fits easily in 64 bytes, so the
// error code is not consulted.
std::string number(double d) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, d);
  return std::string(buf, res.ptr);
}

std::string member(const Json& record, const char* key) {
  auto it = record.find(key);
  return it != record.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string flag(const Json& record, const char* key) {
  auto it = record.find(key);
  return tf(it != record.end() && it->is_boolean() && it->get<bool>());
}

// The numbers expected below are all positive, so the fallback of -1 cannot pass for a real value.
double real(const Json& record, const char* key) {
  auto it = record.find(key);
  return it != record.end() && it->is_number() ? it->get<double>() : -1;
}

// True only for the two places the runner's search must not get past.
bool fakeExecutable(const std::string& path) {
  return path == "/home/linuxbrew/.linuxbrew/bin/claude" || path == "/tmp/claude";
}

bool forbiddenArgument(const std::string& a) {
  // rfind from position 0 can match only at the start, so every argument beginning with
  // "--dangerously" is caught. The other three must match whole.
  return a == "--bare" || a == "--permission-mode" || a == "--settings" || a.rfind("--dangerously", 0) == 0;
}

Json message(const char* role, const char* text) { return {{"role", role}, {"text", text}}; }

}  // namespace

void groupOwnKeyShape(Run& run) {
  const std::string letters(40, 'k');
  struct Row {
    std::string key;
    bool expect;
  };
  // The third row is 47 characters long and differs from the accepted one by its prefix with a
  // space; the last adds one non-ASCII character to the same 40 letters. The two remaining
  // refusals are about length, 5 and 301.
  const Row rows[] = {{letters, true},
                      {"short", false},
                      {"sk-ab1 " + letters, false},
                      {std::string(301, 'k'), false},
                      {"鍵" + letters, false}};
  for (const auto& r : rows)
    run.check("own_key_shape", std::to_string(Text::charCount(r.key)) + "字", allow(r.expect),
              allow(OwnKeys::validKey(r.key)));
}

void groupOwnKeyModel(Run& run) {
  struct Row {
    std::string model;
    bool expect;
  };
  const Row rows[] = {{"gpt-x-mini", true},
                      {"o9.1:beta_2", true},
                      {"", false},
                      {"GPT 5", false},
                      {"https://examples.com/x", false},
                      {std::string(65, 'a'), false}};
  for (const auto& r : rows)
    run.records.push_back(Check{"own_key_model", r.model, allow(r.expect), allow(OwnKeys::validModel(r.model)),
                                allow(r.expect) == allow(OwnKeys::validModel(r.model))});
}

void groupOwnKeyBearer(Run& run) {
  struct Row {
    std::string bearer;
    bool expect;
  };
  // The accepted token ends up after "Bearer " in a header, so empty text and text with a space or
  // a tab are refused.
  const Row rows[] = {{"eyJhbGciOi.eyJ.sig", true}, {"", false}, {"a b", false}, {"a\tb", false}};
  for (const auto& r : rows) {
    const std::string actual = allow(OwnKeys::validBearer(r.bearer));
    run.records.push_back(Check{"own_key_bearer", r.bearer, allow(r.expect), actual, allow(r.expect) == actual});
  }
}

void groupOwnKeyPaths(Run& run) {
  // The whole list is compared, so adding a second path fails this check just as removing the
  // present one does.
  std::vector<std::string> paths(OwnKeys::allowedPaths().begin(), OwnKeys::allowedPaths().end());
  run.check("own_key_paths", "決まった口だけ", "/api/ask-chat", join(paths, ","));
}

void groupOwnKeyHeaders(Run& run) {
  const auto anthropic = OwnKeys::headers("anthropic", "k", "m", "b");
  std::vector<std::string> names;
  for (const auto& [name, value] : anthropic) names.push_back(name);
  // Sorting makes the expected string independent of the order in which the headers are stored.
  // Comparing every name also exposes an extra one, here the model header.
  std::sort(names.begin(), names.end());
  const auto auth = anthropic.find("Authorization");
  run.check("own_key_headers", "anthropic はモデルを付けない",
            "Authorization,Content-Type,x-qvn-own-key,x-qvn-own-provider|Bearer b",
            join(names, ",") + "|" + (auth != anthropic.end() ? auth->second : ""));

  const auto openai = OwnKeys::headers("openai", "k", "m", "b");
  const auto model = openai.find("x-qvn-own-model");
  run.check("own_key_headers", "openai はモデルを付ける", "m", model != openai.end() ? model->second : "nil");
}

void groupOwnCliArgs(Run& run) {
  const auto args = OwnCli::arguments("指示", "haiku");
  const auto has = [&](const char* a) { return std::find(args.begin(), args.end(), a) != args.end(); };
  bool toolsOff = false;
  // Adding 1 on the left keeps an empty list from wrapping the unsigned size. Only "--tools"
  // directly followed by an empty argument counts as off.
  for (std::size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == "--tools" && args[i + 1].empty()) toolsOff = true;
  run.check("own_cli_args", "tools off", "allow", allow(toolsOff));
  run.check("own_cli_args", "print・保存なし・MCP なし・コマンドなし", "allow",
            allow(!args.empty() && args[0] == "-p" && has("--no-session-persistence") && has("--strict-mcp-config") &&
                  has("--disable-slash-commands")));
  // none_of is also true for an empty list; the check before this one covers that by requiring
  // "-p" in first place.
  run.check("own_cli_args", "認証や許可を変える引数を付けない", "allow",
            allow(std::none_of(args.begin(), args.end(), forbiddenArgument)));
}

void groupOwnCliModel(Run& run) {
  struct Row {
    const char* text;
    const char* expect;
  };
  // Text outside the known names falls back to "haiku" instead of being refused, so the shell-like
  // third row never reaches the argument list as a model.
  const Row rows[] = {{"haiku", "haiku"}, {"sonnet", "sonnet"}, {"claude-x; rm -rf", "haiku"}, {"", "haiku"}};
  for (const auto& r : rows) {
    const Json value = r.text;
    const std::string actual = OwnCli::model(&value);
    run.records.push_back(Check{"own_cli_model", r.text, r.expect, actual, actual == r.expect});
  }
}

void groupOwnCliEnv(Run& run) {
  // USER holds "other" while the call passes "x", so the result shows that the passed name wins.
  // HOME, LOGNAME and PATH are absent here yet expected in the output, and FOO is dropped along
  // with the three credentials.
  const OwnCli::Env from = {{"ANTHROPIC_API_KEY", "a"},
                            {"ANTHROPIC_AUTH_TOKEN", "b"},
                            {"CLAUDE_CODE_OAUTH_TOKEN", "c"},
                            {"LANG", "ja_JP.UTF-8"},
                            {"FOO", "1"},
                            {"USER", "other"}};
  const auto env = OwnCli::environment(from, "/Users/x", "x");
  std::vector<std::string> names;
  // The names are joined unsorted, so the expected string relies on the environment iterating in
  // alphabetical order.
  for (const auto& [name, value] : env) names.push_back(name);
  const auto user = env.find("USER");
  run.check("own_cli_env", "鍵と認証の変数を渡さない・利用者の名前は必ず渡す", "HOME,LANG,LOGNAME,PATH,USER|x",
            join(names, ",") + "|" + (user != env.end() ? user->second : ""));
}

void groupOwnCliParseFirst(Run& run) {
  // The subtype says "success" while is_error is true, so the subtype alone cannot reveal this
  // state.
  const auto record = OwnCli::parse(
      R"({"type":"result","subtype":"success","is_error":true,"result":"Not logged in · Please run /login"})");
  run.check("own_cli_parse", "ログインしていない時の印", "true", flag(record, "notLoggedIn"));
}

void groupOwnCliFind(Run& run) {
  // The fake accepts two paths, so this passes only if the search returns the Homebrew one;
  // returning "/tmp/claude" would fail it.
  run.check("own_cli_find", "決まった場所だけ・シェルは通さない", "/home/linuxbrew/.linuxbrew/bin/claude",
            orNil(OwnCli::find("/Users/x", fakeExecutable)));
  run.check("own_cli_find", "無ければ nil", "nil",
            orNil(OwnCli::find("/Users/x", [](const std::string&) { return false; })));
}

void groupOwnCliPrompt(Run& run) {
  run.check("own_cli_prompt", "1問はそのまま", "なぜ？",
            orNil(OwnCli::prompt(Json::array({message("user", "なぜ？")}))));
  run.check(
      "own_cli_prompt", "前のやり取りを頭に付ける", "これまでのやり取り:\n学習者: A\nあなた: B\n\n今の質問:\nC",
      orNil(OwnCli::prompt(Json::array({message("user", "A"), message("assistant", "B"), message("user", "C")}))));
  struct Row {
    const char* label;
    Json messages;
  };
  // A prompt needs a final question from the user. A list ending in an answer, an unknown role and
  // an empty list each give nothing instead of a partial prompt.
  const Row rows[] = {{"最後が自分の答え", Json::array({message("user", "A"), message("assistant", "B")})},
                      {"知らない役", Json::array({message("system", "A")})},
                      {"空", Json::array()}};
  for (const auto& r : rows) {
    const std::string actual = orNil(OwnCli::prompt(r.messages));
    run.records.push_back(Check{"own_cli_prompt", r.label, "nil", actual, actual == "nil"});
  }
}

void groupOwnCliParseRest(Run& run) {
  // The second line is not JSON. The parser has to pass over it and still collect the fields of
  // the lines after it.
  const std::string output =
      R"({"type":"system","subtype":"init","apiKeySource":"none"})"
      "\nこわれた行\n"
      R"({"type":"rate_limit_event","rate_limit_info":{"status":"allowed","rateLimitType":"seven_day","utilization":0.5,"resetsAt":1796706000,"secret":"s"}})"
      "\n"
      R"({"type":"result","subtype":"success","is_error":false,"result":"答え","total_cost_usd":0.0017})";
  const auto r = OwnCli::parse(output);
  const Json limit = r.contains("rateLimit") && r["rateLimit"].is_object() ? r["rateLimit"] : Json::object();
  const double resets = real(limit, "resetsAt");
  // The last part is the number of limit fields. The input carries five and four are expected, so
  // copying "secret" through would turn the 4 into a 5. The reset time is cast to an integer to
  // print as plain digits.
  const std::string actual = flag(r, "ok") + "|" + member(r, "text") + "|" + number(real(r, "costUsd")) + "|" +
                             member(r, "apiKeySource") + "|" + member(limit, "status") + "," +
                             member(limit, "rateLimitType") + "," + number(real(limit, "utilization")) + "," +
                             std::to_string(static_cast<long long>(resets)) + "|" + std::to_string(limit.size());
  run.check("own_cli_parse", "答え・見積もり・使用量", "true|答え|0.0017|none|allowed,seven_day,0.5,1796706000|4",
            actual);

  const auto failed = OwnCli::parse(R"({"type":"result","subtype":"error_during_execution","is_error":true})");
  run.check("own_cli_parse", "失敗の結果は ok にしない", "false", flag(failed, "ok"));
}

}  // namespace qvn::SelfTest
