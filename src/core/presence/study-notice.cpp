#include "core/presence/study-notice.h"

#include <cmath>
#include <set>

#include "base/chars.h"
#include "base/ids.h"

namespace qvn {
namespace {

using nlohmann::json;

bool isSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Trimming for the blank test: ASCII white space plus the Unicode spaces a
// page might send (no-break, ideographic, line and paragraph separators...).
bool blank(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    auto c = static_cast<unsigned char>(text[i]);
    if (isSpace(c)) {
      ++i;
      continue;
    }
    auto rest = text.substr(i);
    static const std::string_view spaces[] = {"\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\xA8", "\xE2\x80\xA9",
                                              "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};
    bool matched = false;
    for (auto s : spaces)
      if (rest.substr(0, s.size()) == s) {
        i += s.size();
        matched = true;
        break;
      }
    // U+2000..U+200A
    if (!matched && rest.size() >= 3 && static_cast<unsigned char>(rest[0]) == 0xE2 &&
        static_cast<unsigned char>(rest[1]) == 0x80 && static_cast<unsigned char>(rest[2]) >= 0x80 &&
        static_cast<unsigned char>(rest[2]) <= 0x8A) {
      i += 3;
      matched = true;
    }
    if (!matched) return false;
  }
  return true;
}

}  // namespace


namespace StudyNotice {

bool pageHandles(std::string_view kind) { return kind == studyKind; }

std::optional<int> integer(const json* value, int lo, int hi) {
  if (value == nullptr || !value->is_number() || value->is_boolean()) return std::nullopt;
  double d = value->get<double>();
  if (value->is_number_integer()) {
    if (value->is_number_unsigned()) {
      auto u = value->get<std::uint64_t>();
      if (hi < 0 || u > static_cast<std::uint64_t>(hi) || (lo > 0 && u < static_cast<std::uint64_t>(lo)))
        return std::nullopt;
      return static_cast<int>(u);
    }
    auto n = value->get<std::int64_t>();
    if (n < lo || n > hi) return std::nullopt;
    return static_cast<int>(n);
  }
  if (!std::isfinite(d) || std::trunc(d) != d || d < lo || d > hi) return std::nullopt;
  return static_cast<int>(d);
}

std::optional<std::string> body(const json* value) {
  if (value == nullptr || !value->is_string()) return std::nullopt;
  const auto& text = value->get_ref<const std::string&>();
  if (blank(text) || Rules::charCount(text) > maxBodyChars) return std::nullopt;
  return text;
}

std::optional<std::vector<NoticeRequest>> reminderRequests(const json* items) {
  if (items == nullptr || !items->is_array()) return std::nullopt;
  for (const auto& e : *items)
    if (!e.is_object()) return std::nullopt;
  if (items->size() > maxItems) return std::nullopt;
  std::vector<NoticeRequest> out;
  std::set<std::string> seen;
  for (const auto& e : *items) {
    auto member = [&](const char* k) -> const json* {
      auto it = e.find(k);
      return it == e.end() ? nullptr : &*it;
    };
    auto slot = integer(member("slot"), 0, 2);
    auto weekday = integer(member("weekday"), 1, 7);
    auto hour = integer(member("hour"), 0, 23);
    auto minute = integer(member("minute"), 0, 59);
    auto text = body(member("body"));
    if (!slot || !weekday || !hour || !minute || !text) return std::nullopt;
    std::string id = reminderPrefix + std::to_string(*slot) + "." + std::to_string(*weekday);
    if (!seen.insert(id).second) return std::nullopt;
    NoticeRequest r;
    r.identifier = id;
    r.title = title;
    r.body = *text;
    r.userInfo[kindKey] = studyKind;
    CalendarTrigger t;
    t.match.hour = *hour;
    t.match.minute = *minute;
    t.match.weekday = *weekday;
    t.repeats = true;
    r.trigger = t;
    out.push_back(std::move(r));
  }
  return out;
}

bool isReminderID(std::string_view identifier) { return identifier.starts_with(reminderPrefix); }

std::vector<std::string> reminderIDs(const std::vector<NoticeRequest>& requests) {
  std::vector<std::string> ids;
  for (const auto& r : requests)
    if (isReminderID(r.identifier)) ids.push_back(r.identifier);
  return ids;
}

NoticeRequest immediate(std::string text) {
  NoticeRequest r;
  r.identifier = Rules::uuidUpper();
  r.title = title;
  r.body = std::move(text);
  return r;
}

Tap tapAction(const std::optional<std::string>& kind, bool onSite, const std::optional<std::string>& path) {
  if (!kind || !pageHandles(*kind)) return Tap::showOnly;
  if (onSite && path && (path->empty() || *path == "/" || *path == "/index.html")) return Tap::pageHook;
  return Tap::goHome;
}

std::string tapScript(std::string_view kind) {
  // Only kinds of our own fixed set reach here, so the quoting cannot be broken.
  return "window.QvnNotify?.noticeTap('" + std::string(kind) + "')";
}

}  // namespace StudyNotice
}  // namespace qvn
