/*
 * Works out the parts of a tool run that need no process: where the tool may sit, what arguments
 * and environment it gets, how the page's messages become one input text, and how its line-by-line
 * JSON output becomes one record. The runner uses the finding, prompt and argument rules before
 * the start and parse after the end. No state is kept between calls. Input that does not fit comes
 * back as nullopt, a default or an absent field.
 */
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "core/assistants/own-cli.h"
#include "base/text.h"
#include "base/chars.h"

namespace qvn {
namespace {

bool isUserOrAssistant(const nlohmann::json& role) {
  return role.is_string() && (role == "user" || role == "assistant");
}

// The type test has to come first, because get_ref throws on a value of another type. A text made
// only of spaces still counts as non-empty.
bool nonEmptyString(const nlohmann::json& v) { return v.is_string() && !v.get_ref<const std::string&>().empty(); }

}  // namespace

std::vector<std::string> OwnCli::candidates(const std::string& home) {
  // The order is the priority: find returns the first hit, so a copy in the home folder's
  // .local/bin wins over one in /usr/local/bin.
  return {home + "/.local/bin/claude", home + "/.claude/local/claude", "/home/linuxbrew/.linuxbrew/bin/claude",
          "/usr/local/bin/claude", home + "/.npm-global/bin/claude"};
}

std::optional<std::string> OwnCli::find(const std::string& home, const IsExecutable& isExecutable) {
  for (const auto& path : candidates(home))
    if (isExecutable(path)) return path;
  return std::nullopt;
}

std::optional<std::string> OwnCli::find() { return find(userHome(), &OwnCli::executableFile); }

bool OwnCli::executableFile(const std::string& path) {
  struct stat st {};
  // stat follows symbolic links, so a link to a regular file passes. The S_ISREG test is needed
  // because X_OK also succeeds on a directory that may be entered.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::string OwnCli::userHome() {
  // An empty HOME is treated like an unset one and falls through to the password database.
  if (const char* h = std::getenv("HOME"); h != nullptr && *h != '\0') return h;
  // getpwuid points into storage that a later call may overwrite, so the folder is copied into the
  // returned string at once.
  if (const passwd* pw = ::getpwuid(::geteuid()); pw != nullptr && pw->pw_dir != nullptr) return pw->pw_dir;
  return {};
}

std::string OwnCli::userName() {
  if (const passwd* pw = ::getpwuid(::geteuid()); pw != nullptr && pw->pw_name != nullptr) return pw->pw_name;
  return {};
}

std::vector<std::string> OwnCli::arguments(const std::string& system, const std::string& model) {
  // Each element reaches the tool as one argument without a shell, so quotes and line breaks in
  // `system` need no escaping. The question is not among them: it goes in on standard input. parse
  // depends on the stream-json format, which puts one JSON object on each line.
  return {"-p",
          "--model",
          model,
          "--tools",
          "",
          "--strict-mcp-config",
          "--disable-slash-commands",
          "--no-session-persistence",
          "--system-prompt",
          system,
          "--output-format",
          "stream-json",
          "--verbose"};
}

std::string OwnCli::model(const Json* value) {
  if (value != nullptr && value->is_string()) {
    const auto& s = value->get_ref<const std::string&>();
    // Only these three exact spellings pass through. A missing field, a number or "Opus" all end
    // as "haiku", so free text from the page never becomes the model argument.
    if (s == "haiku" || s == "sonnet" || s == "opus") return s;
  }
  return "haiku";
}

OwnCli::Env OwnCli::environment(const Env& from, const std::string& home, const std::string& user) {
  // Starts from nothing instead of from a copy of `from`, so a variable not named in this method
  // does not reach the tool. HOME and the user names come from the parameters even when `from`
  // holds other values.
  Env env = {
      {"HOME", home},
      {"USER", user},
      {"LOGNAME", user},
      {"PATH", home + "/.local/bin:/home/linuxbrew/.linuxbrew/bin:/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin"}};
  // A variable absent from `from` stays absent; it is not set to an empty value.
  for (const char* name : {"LANG", "LC_ALL", "TMPDIR", "SHELL"})
    if (auto it = from.find(name); it != from.end()) env[name] = it->second;
  return env;
}

std::optional<std::string> OwnCli::prompt(const Json& messages) {
  if (!messages.is_array() || messages.empty()) return std::nullopt;
  // The whole list is checked before any text is built, and one bad entry refuses all of it. The
  // unchecked lookups of "role" and "text" further down rely on this, since operator[] on a const
  // object needs the key to exist.
  for (const auto& m : messages) {
    if (!m.is_object()) return std::nullopt;
    auto role = m.find("role");
    auto text = m.find("text");
    if (role == m.end() || text == m.end() || !isUserOrAssistant(*role) || !nonEmptyString(*text)) return std::nullopt;
  }
  const auto& last = messages.back();
  if (last["role"] != "user") return std::nullopt;
  const auto& question = last["text"].get_ref<const std::string&>();
  // A lone question is passed on as it is, without headings.
  if (messages.size() == 1) return question;

  // For user "A", assistant "B", user "C" the result is this heading, the lines "学習者: A" and "あなた:
  // B", an empty line, the second heading and then "C".
  std::string out = "これまでのやり取り:\n";
  for (std::size_t i = 0; i + 1 < messages.size(); ++i) {
    if (i > 0) out += "\n";
    out += messages[i]["role"] == "user" ? "学習者: " : "あなた: ";
    out += messages[i]["text"].get_ref<const std::string&>();
  }
  out += "\n\n今の質問:\n";
  out += question;
  return out;
}

// Fields gather in one record across lines, and a later line overwrites what an earlier one set
// for the same key. An output without any usable line gives an empty object, never null, so
// callers can add keys to it.
OwnCli::Json OwnCli::parse(const std::string& output) {
  Json record = Json::object();
  std::string_view rest = output;
  while (!rest.empty()) {
    const auto cut = rest.find('\n');
    const std::string_view piece = rest.substr(0, cut);
    // Without a final line break `cut` is npos: `piece` is then all that was left, and the empty
    // `rest` ends the loop.
    rest = cut == std::string_view::npos ? std::string_view{} : rest.substr(cut + 1);
    if (piece.empty()) continue;

    // The last argument turns exceptions off. A broken line, such as one cut short by the output
    // cap, becomes a discarded value that fails the is_object test and is skipped.
    const Json line = Json::parse(piece, nullptr, false);
    if (!line.is_object()) continue;
    auto type = line.find("type");
    if (type == line.end() || !type->is_string()) continue;

    if (*type == "result") {
      auto isError = line.find("is_error");
      auto subtype = line.find("subtype");
      auto result = line.find("result");
      // Both flags must be stated outright. If "is_error" is missing, errorFalse and errorTrue are
      // both false, so the run is not ok but is not taken for a login problem either.
      const bool errorFalse = isError != line.end() && isError->is_boolean() && !isError->get<bool>();
      const bool success = subtype != line.end() && subtype->is_string() && *subtype == "success";
      record["ok"] = errorFalse && success;
      const bool errorTrue = isError != line.end() && isError->is_boolean() && isError->get<bool>();
      if (result != line.end() && result->is_string()) {
        const auto& text = result->get_ref<const std::string&>();
        // The prefix counts only on a reply marked as an error, so a normal answer that happens to
        // start with these words is kept as an answer.
        if (errorTrue && text.rfind("Not logged in", 0) == 0) record["notLoggedIn"] = true;
        record["text"] = Text::charPrefix(text, Limits::reply);
      }
      if (auto cost = line.find("total_cost_usd"); cost != line.end() && cost->is_number())
        record["costUsd"] = cost->get<double>();
    } else if (*type == "rate_limit_event") {
      auto info = line.find("rate_limit_info");
      if (info == line.end() || !info->is_object()) continue;
      Json limit = Json::object();
      // Only known keys with the expected type are copied; the others are left out of `limit`
      // without dropping the event.
      for (const char* key : {"status", "rateLimitType"})
        if (auto v = info->find(key); v != info->end() && v->is_string()) limit[key] = *v;
      for (const char* key : {"utilization", "resetsAt"})
        if (auto v = info->find(key); v != info->end() && v->is_number()) limit[key] = v->get<double>();
      record["rateLimit"] = limit;
    } else if (*type == "system") {
      auto subtype = line.find("subtype");
      auto source = line.find("apiKeySource");
      if (subtype != line.end() && *subtype == "init" && source != line.end() && source->is_string())
        record["apiKeySource"] = *source;
    }
  }
  return record;
}

}  // namespace qvn
