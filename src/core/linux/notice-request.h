// A notification request as the desktop notification layer takes it.
#pragma once

#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

namespace qvn {

// Calendar fields a trigger matches; an absent field matches any value.
// weekday is Gregorian: 1 = Sunday ... 7 = Saturday.
struct DateMatch {
  std::optional<int> year, month, day, hour, minute, second, weekday;
  bool operator==(const DateMatch&) const = default;
};

struct CalendarTrigger {
  DateMatch match;
  bool repeats = false;
  bool operator==(const CalendarTrigger&) const = default;
};

// One notification: delivered at once without a trigger, else when the
// trigger's fields match the local wall clock.
struct NoticeRequest {
  std::string identifier;
  std::string title;
  std::string body;
  std::map<std::string, std::string> userInfo;
  std::optional<CalendarTrigger> trigger;
  bool operator==(const NoticeRequest&) const = default;

  nlohmann::json toJson() const;
  static std::optional<NoticeRequest> fromJson(const nlohmann::json& value);
};

}  // namespace qvn
