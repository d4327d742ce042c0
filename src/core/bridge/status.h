// The day's study progress as the page reports it, and the rules read from it.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

namespace qvn {

struct Status {
  struct Goal {
    std::string kind;  // "solve" or "understand"
    std::uint32_t done = 0;
    std::uint32_t target = 0;
    bool operator==(const Goal&) const = default;
  };

  std::string day;              // "yyyy-MM-dd"
  std::uint64_t updatedAt = 0;  // ms since 1970
  std::uint32_t answers = 0;
  std::uint32_t minutes = 0;
  std::vector<Goal> goals;
  std::optional<std::uint32_t> goalDone;
  std::optional<std::uint32_t> goalTarget;
  std::optional<std::string> plan;

  bool operator==(const Status&) const = default;

  // All or nothing: any key, type or range out of shape refuses the value.
  static std::optional<Status> parse(const nlohmann::json& value);

  // A report for `day`, at most 120 s old and 10 s ahead of `now`, with sound goals.
  bool fresh(const std::string& day, std::uint64_t now) const;
  bool fresh() const;
  // Questions still to go over all goals; nothing when stale or without goals.
  std::optional<std::uint32_t> remaining(const std::string& day, std::uint64_t now) const;
  std::optional<std::uint32_t> remaining() const;
  // The tray's status line.
  std::string line(const std::string& day, std::uint64_t now) const;
  std::string line() const;

  // Today in the local time zone as "yyyy-MM-dd".
  static std::string today();

  // Exposed for tests: a JSON number (never a Boolean) that is whole, >= 0 and <= max.
  static std::optional<std::uint64_t> uint(const nlohmann::json* value, double max);
  // A real Gregorian date written in ten characters.
  static bool validDate(const std::string& text);
};

}  // namespace qvn
