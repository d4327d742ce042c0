/*
 * Converts a NoticeRequest to JSON and back. Writing leaves absent calendar fields and an absent
 * trigger out. Reading is strict about types: one known field of the wrong type makes the whole
 * request nothing, so a caller never gets a half-filled one, while unknown keys are ignored.
 */
#include "core/linux/notice-request.h"

#include <nlohmann/json.hpp>

namespace qvn {
namespace {

using nlohmann::json;

json matchJson(const DateMatch& m) {
  json j = json::object();
  auto put = [&](const char* k, const std::optional<int>& v) {
    if (v) j[k] = *v;
  };
  put("year", m.year);
  put("month", m.month);
  put("day", m.day);
  put("hour", m.hour);
  put("minute", m.minute);
  put("second", m.second);
  put("weekday", m.weekday);
  return j;
}

// An absent key succeeds and leaves out unset; a present null, string or 9.0 fails. Ranges are not
// checked, so a month of 13 passes.
bool readField(const json& obj, const char* key, std::optional<int>& out) {
  auto it = obj.find(key);
  if (it == obj.end()) return true;
  if (!it->is_number_integer()) return false;
  out = it->get<int>();
  return true;
}

}  // namespace

json NoticeRequest::toJson() const {
  json j = {{"identifier", identifier}, {"title", title}, {"body", body}, {"userInfo", userInfo}};
  if (trigger) j["trigger"] = {{"match", matchJson(trigger->match)}, {"repeats", trigger->repeats}};
  return j;
}

std::optional<NoticeRequest> NoticeRequest::fromJson(const json& v) {
  if (!v.is_object()) return std::nullopt;
  NoticeRequest r;
  auto str = [&](const char* k, std::string& out) {
    auto it = v.find(k);
    if (it == v.end() || !it->is_string()) return false;
    out = it->get<std::string>();
    return true;
  };
  if (!str("identifier", r.identifier) || !str("title", r.title) || !str("body", r.body)) return std::nullopt;
  // A missing userInfo leaves the map empty, but a single value that is not a string rejects the
  // request.
  if (auto it = v.find("userInfo"); it != v.end()) {
    if (!it->is_object()) return std::nullopt;
    for (auto& [k, val] : it->items()) {
      if (!val.is_string()) return std::nullopt;
      r.userInfo[k] = val.get<std::string>();
    }
  }
  if (auto it = v.find("trigger"); it != v.end()) {
    if (!it->is_object()) return std::nullopt;
    CalendarTrigger t;
    auto m = it->find("match");
    auto rep = it->find("repeats");
    // Once there is a trigger, both match and repeats are required. An empty match object passes
    // and leaves each calendar field unset.
    if (m == it->end() || !m->is_object() || rep == it->end() || !rep->is_boolean()) return std::nullopt;
    t.repeats = rep->get<bool>();
    DateMatch& d = t.match;
    if (!readField(*m, "year", d.year) || !readField(*m, "month", d.month) || !readField(*m, "day", d.day) ||
        !readField(*m, "hour", d.hour) || !readField(*m, "minute", d.minute) || !readField(*m, "second", d.second) ||
        !readField(*m, "weekday", d.weekday))
      return std::nullopt;
    r.trigger = t;
  }
  return r;
}

}  // namespace qvn
