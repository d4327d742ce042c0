// What an assistant operation hands back to the page: a value, an error text,
// or (after a failed Claude Code run with a rate-limit report) both.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace qvn {

struct Answer {
  std::optional<nlohmann::json> value;
  std::optional<std::string> error;
  // The value already as JSON text (see BridgeTable::Reply::valueText).
  std::optional<std::string> valueText = std::nullopt;

  static Answer ok(nlohmann::json v) { return {std::move(v), std::nullopt}; }
  static Answer fail(std::string e) { return {std::nullopt, std::move(e)}; }
  // Serialises the value here; invalid UTF-8 becomes U+FFFD.
  static Answer okText(const nlohmann::json& v) {
    return {std::nullopt, std::nullopt, v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
  }
  // The value, parsed back from its text when it came as text.
  std::optional<nlohmann::json> parsed() const {
    if (valueText) return nlohmann::json::parse(*valueText, nullptr, false);
    return value;
  }
};

using AnswerDone = std::function<void(Answer)>;

}  // namespace qvn
