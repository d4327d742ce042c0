// The bridge's command table and argument reading (GUI-free).
#include <algorithm>
#include <cmath>

#include "core/bridge/table.h"
#include "base/chars.h"
#include "core/rules/url.h"

namespace qvn {

namespace {

using json = nlohmann::json;
using Refusal = std::optional<std::string>;

Refusal needText(const json& args, const char* key, const char* refusal) {
  if (!BridgeTable::text(args, key)) return std::string(refusal);
  return std::nullopt;
}

Refusal needTexts(const json& args, std::initializer_list<const char*> keys, const char* refusal) {
  for (const char* k : keys)
    if (!BridgeTable::text(args, k)) return std::string(refusal);
  return std::nullopt;
}

// The argument checks a command makes before it starts anything.
namespace Check {

Refusal openAuth(const json& args) {
  auto url = BridgeTable::text(args, "url");
  if (!url || !Rules::comps(*url)) return std::string("ログインの URL を読めませんでした");
  return std::nullopt;
}
Refusal ackAuth(const json& args) { return needText(args, "id", "id がありません"); }
Refusal openExternal(const json& args) { return needText(args, "url", "url がありません"); }
Refusal openPrivacy(const json& args) { return needText(args, "kind", "kind がありません"); }
Refusal notify(const json& args) {
  auto t = BridgeTable::text(args, "text");
  if (!t || t->empty()) return std::string("text がありません");
  return std::nullopt;
}
Refusal snapshotPut(const json& args) { return needTexts(args, {"nonce", "role", "body"}, "引数が正しくありません"); }
Refusal snapshotTake(const json& args) { return needText(args, "nonce", "nonce がありません"); }
Refusal snapshotDone(const json& args) { return needText(args, "nonce", "引数が正しくありません"); }
Refusal folderID(const json& args) { return needText(args, "id", "ARGS: id がありません"); }
Refusal readFile(const json& args) { return needTexts(args, {"id", "path"}, "ARGS: id と path が要ります"); }
Refusal readFileRange(const json& args) {
  if (auto r = readFile(args)) return r;
  if (!BridgeTable::intArg(BridgeTable::member(args, "begin")) ||
      !BridgeTable::intArg(BridgeTable::member(args, "end")))
    return std::string("RANGE: begin と end が要ります");
  return std::nullopt;
}
Refusal siteOpen(const json& args) { return needText(args, "url", "ARGS: url がありません"); }
Refusal keyEdit(const json& args) { return needText(args, "provider", "ARGS: provider がありません"); }
Refusal speak(const json& args) {
  auto t = BridgeTable::text(args, "text");
  // A NUL would cut the text short at the speech library's C interface.
  if (!t || t->empty() || t->find('\0') != std::string::npos || Text::charCount(*t) > 400)
    return std::string("ARGS: text がありません");
  return std::nullopt;
}

}  // namespace Check
}  // namespace

const std::vector<BridgeTable::Command>& BridgeTable::commands() {
  using W = Way;
  static const std::vector<Command> table = {
      {"open_auth", 1, W::now, Check::openAuth},
      {"get_auth_callbacks", 2, W::now},
      {"ack_auth_callback", 3, W::now, Check::ackAuth},
      {"open_external", 4, W::now, Check::openExternal},
      {"open_privacy", 5, W::now, Check::openPrivacy},
      {"capture_take", 6, W::now},
      {"notify", 7, W::task, Check::notify},
      {"notify_status", 8, W::queued},
      {"notify_cancel_break", 9, W::queued},
      {"notify_sync_reminders", 10, W::queued},
      {"open_notification_settings", 11, W::now},
      {"page_ok", 12, W::now},
      {"set_status", 13, W::now},
      {"snapshot_put", 14, W::now, Check::snapshotPut, "body"},
      {"snapshot_take", 15, W::now, Check::snapshotTake},
      {"snapshot_done", 16, W::now, Check::snapshotDone},
      {"agent_pick_folder", 17, W::task},
      {"agent_folders", 18, W::now},
      {"agent_forget_folder", 19, W::now, Check::folderID},
      {"agent_list_folder", 20, W::task, Check::folderID},
      {"agent_read_file", 21, W::task, Check::readFile},
      {"agent_read_file_range", 22, W::task, Check::readFileRange},
      {"agent_site_open", 23, W::task, Check::siteOpen},
      {"agent_site_read", 24, W::task},
      {"agent_site_state", 25, W::now},
      {"agent_site_stop", 26, W::now},
      {"agent_site_reload", 27, W::now},
      {"agent_site_place", 28, W::now},
      {"agent_site_hide", 29, W::now},
      {"agent_site_forget_logins", 30, W::task},
      {"own_cli_status", 31, W::now},
      {"own_cli_allow", 32, W::task},
      {"own_cli_forget", 33, W::now},
      {"own_cli_run", 34, W::task},
      {"own_keys_list", 35, W::now},
      {"own_key_edit", 36, W::task, Check::keyEdit},
      {"own_key_request", 37, W::task},
      {"zunda_status", 38, W::engine},
      {"zunda_download", 39, W::engine},
      {"zunda_cancel", 40, W::now},
      {"zunda_remove", 41, W::engine},
      {"zunda_prepare", 42, W::engine},
      {"zunda_release", 43, W::now},
      {"zunda_speak", 44, W::engine, Check::speak},
  };
  return table;
}

const BridgeTable::Command* BridgeTable::find(std::string_view name) {
  for (const auto& c : commands())
    if (name == c.name) return &c;
  return nullptr;
}

std::optional<std::int64_t> BridgeTable::intArg(const nlohmann::json* value) {
  if (!value || !value->is_number()) return std::nullopt;  // Booleans are not numbers here
  if (value->is_number_integer() && !value->is_number_unsigned()) {
    std::int64_t v = value->get<std::int64_t>();
    if (std::fabs(static_cast<double>(v)) >= 9e15) return std::nullopt;
    return v;
  }
  double f = value->get<double>();
  if (!std::isfinite(f) || std::fabs(f) >= 9e15) return std::nullopt;
  auto whole = static_cast<std::int64_t>(f);
  if (static_cast<double>(whole) != f) return std::nullopt;
  return whole;
}

const nlohmann::json* BridgeTable::member(const nlohmann::json& args, const char* key) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(key);
  return it == args.end() ? nullptr : &*it;
}

std::optional<std::string> BridgeTable::text(const nlohmann::json& args, const char* key) {
  const nlohmann::json* v = member(args, key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

bool BridgeTable::flag(const nlohmann::json& args, const char* key) {
  const nlohmann::json* v = member(args, key);
  return v && v->is_boolean() && v->get<bool>();
}

const nlohmann::json* BridgeTable::object(const nlohmann::json& args, const char* key) {
  const nlohmann::json* v = member(args, key);
  return v && v->is_object() ? v : nullptr;
}

std::string BridgeTable::missing(std::string_view service) {
  return "UNAVAILABLE: " + std::string(service) + "はまだ使えません";
}

std::optional<std::string> BridgeTable::argsRefusal(std::string_view cmd, const nlohmann::json& args) {
  const Command* c = find(cmd);
  if (!c || !c->check) return std::nullopt;
  return c->check(args);
}

std::vector<std::string> BridgeTable::handlerFaults(const std::vector<std::string_view>& handled) {
  std::vector<std::string> faults;
  for (const auto& c : commands()) {
    auto n = std::count(handled.begin(), handled.end(), std::string_view(c.name));
    if (n != 1) faults.push_back(std::string(c.name) + ": " + std::to_string(n) + " handlers");
  }
  for (auto name : handled)
    if (!find(name)) faults.push_back(std::string(name) + ": handler of no command");
  return faults;
}

}  // namespace qvn
