// The bridge's command table and argument reading (GUI-free).
#include <cmath>

#include "core/bridge/table.h"
#include "base/chars.h"
#include "core/rules/url.h"

namespace qvn {

const std::vector<BridgeTable::Command>& BridgeTable::commands() {
  using W = Way;
  static const std::vector<Command> table = {
      {"open_auth", 1, W::now},
      {"get_auth_callbacks", 2, W::now},
      {"ack_auth_callback", 3, W::now},
      {"open_external", 4, W::now},
      {"open_privacy", 5, W::now},
      {"capture_take", 6, W::now},
      {"notify", 7, W::task},
      {"notify_status", 8, W::queued},
      {"notify_cancel_break", 9, W::queued},
      {"notify_sync_reminders", 10, W::queued},
      {"open_notification_settings", 11, W::now},
      {"page_ok", 12, W::now},
      {"set_status", 13, W::now},
      {"snapshot_put", 14, W::now},
      {"snapshot_take", 15, W::now},
      {"snapshot_done", 16, W::now},
      {"agent_pick_folder", 17, W::task},
      {"agent_folders", 18, W::now},
      {"agent_forget_folder", 19, W::now},
      {"agent_list_folder", 20, W::task},
      {"agent_read_file", 21, W::task},
      {"agent_read_file_range", 22, W::task},
      {"agent_site_open", 23, W::task},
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
      {"own_key_edit", 36, W::task},
      {"own_key_request", 37, W::task},
      {"zunda_status", 38, W::engine},
      {"zunda_download", 39, W::engine},
      {"zunda_cancel", 40, W::now},
      {"zunda_remove", 41, W::engine},
      {"zunda_prepare", 42, W::engine},
      {"zunda_release", 43, W::now},
      {"zunda_speak", 44, W::engine},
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
  auto needText = [&](const char* key, const char* refusal) -> std::optional<std::string> {
    if (!text(args, key)) return std::string(refusal);
    return std::nullopt;
  };
  auto needTexts = [&](std::initializer_list<const char*> keys,
                       const char* refusal) -> std::optional<std::string> {
    for (const char* k : keys)
      if (!text(args, k)) return std::string(refusal);
    return std::nullopt;
  };

  if (cmd == "open_auth") {
    auto url = text(args, "url");
    if (!url || !Rules::comps(*url)) return std::string("ログインの URL を読めませんでした");
    return std::nullopt;
  }
  if (cmd == "ack_auth_callback") return needText("id", "id がありません");
  if (cmd == "open_external") return needText("url", "url がありません");
  if (cmd == "open_privacy") return needText("kind", "kind がありません");
  if (cmd == "notify") {
    auto t = text(args, "text");
    if (!t || t->empty()) return std::string("text がありません");
    return std::nullopt;
  }
  if (cmd == "snapshot_put") return needTexts({"nonce", "role", "body"}, "引数が正しくありません");
  if (cmd == "snapshot_take") return needText("nonce", "nonce がありません");
  if (cmd == "snapshot_done") return needText("nonce", "引数が正しくありません");
  if (cmd == "agent_forget_folder" || cmd == "agent_list_folder") return needText("id", "ARGS: id がありません");
  if (cmd == "agent_read_file") return needTexts({"id", "path"}, "ARGS: id と path が要ります");
  if (cmd == "agent_read_file_range") {
    if (auto r = needTexts({"id", "path"}, "ARGS: id と path が要ります")) return r;
    if (!intArg(member(args, "begin")) || !intArg(member(args, "end")))
      return std::string("RANGE: begin と end が要ります");
    return std::nullopt;
  }
  if (cmd == "agent_site_open") return needText("url", "ARGS: url がありません");
  if (cmd == "own_key_edit") return needText("provider", "ARGS: provider がありません");
  if (cmd == "zunda_speak") {
    auto t = text(args, "text");
    // A NUL would cut the text short at the speech library's C interface.
    if (!t || t->empty() || t->find('\0') != std::string::npos || Rules::charCount(*t) > 400)
      return std::string("ARGS: text がありません");
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace qvn
