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

  static Answer ok(nlohmann::json v) { return {std::move(v), std::nullopt}; }
  static Answer fail(std::string e) { return {std::nullopt, std::move(e)}; }
};

using AnswerDone = std::function<void(Answer)>;

}  // namespace qvn
