#include "core/bridge/status.h"

#include <glib.h>

#include <cmath>
#include <regex>
#include <nlohmann/json.hpp>

#include "base/chars.h"
#include "base/dates.h"

namespace qvn {
namespace {

constexpr double kMaxTime = 9007199254740991.0;  // 2^53 - 1
constexpr double kMaxCount = 4294967295.0;

const nlohmann::json* member(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::optional<std::uint32_t> count(const nlohmann::json* value) {
  auto v = Status::uint(value, kMaxCount);
  if (!v) return std::nullopt;
  return static_cast<std::uint32_t>(*v);
}

// Missing or null is none; anything else must be a count.
bool optionalCount(const nlohmann::json& object, const char* key, std::optional<std::uint32_t>& out) {
  const nlohmann::json* v = member(object, key);
  if (!v || v->is_null()) return true;
  out = count(v);
  return out.has_value();
}

std::optional<Status::Goal> parseGoal(const nlohmann::json& entry) {
  if (entry.size() != 3) return std::nullopt;
  const nlohmann::json* kind = member(entry, "kind");
  const nlohmann::json* done = member(entry, "done");
  const nlohmann::json* target = member(entry, "target");
  if (!kind || !done || !target) return std::nullopt;
  if (!kind->is_string()) return std::nullopt;
  const auto& k = kind->get_ref<const std::string&>();
  if (k != "solve" && k != "understand") return std::nullopt;
  auto d = count(done);
  auto t = count(target);
  if (!d || !t) return std::nullopt;
  return Status::Goal{k, *d, *t};
}

bool knownKind(const std::string& kind) { return kind == "solve" || kind == "understand"; }

std::uint64_t toGo(const Status::Goal& g) { return g.done < g.target ? g.target - g.done : 0; }

// A base-10 whole number as Swift's Int(_:) reads it: an optional sign, then digits.
std::optional<long long> wholeNumberOf(const std::string& piece) {
  std::size_t i = piece[0] == '+' ? 1 : 0;
  if (i >= piece.size() || piece.size() - i > 18) return std::nullopt;
  long long v = 0;
  for (; i < piece.size(); ++i) {
    if (piece[i] < '0' || piece[i] > '9') return std::nullopt;
    v = v * 10 + (piece[i] - '0');
  }
  return v;
}

}  // namespace

std::optional<std::uint64_t> Status::uint(const nlohmann::json* value, double max) {
  if (!value || !value->is_number()) return std::nullopt;  // is_number() excludes Booleans
  double f = value->get<double>();
  if (!(f >= 0) || f != std::round(f) || f > max) return std::nullopt;
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  if (value->is_number_integer()) return static_cast<std::uint64_t>(value->get<std::int64_t>());
  return static_cast<std::uint64_t>(f);
}

bool Status::validDate(const std::string& text) {
  std::vector<long long> numbers;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('-', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) {
      if (auto n = wholeNumberOf(text.substr(start, end - start))) numbers.push_back(*n);
    }
    start = end + 1;
  }
  if (numbers.size() != 3) return false;
  if (g_utf8_strlen(text.c_str(), static_cast<gssize>(text.size())) != 10) return false;
  long long y = numbers[0], m = numbers[1], d = numbers[2];
  if (y < 1 || y > 65535 || m < 1 || m > 12 || d < 1 || d > 31) return false;
  return Dates::validDay(static_cast<int>(y), static_cast<int>(m), static_cast<int>(d));
}

std::optional<Status> Status::parse(const nlohmann::json& value) {
  if (!value.is_object()) return std::nullopt;
  static const char* const known[] = {"day",   "updatedAt", "answers",    "minutes",
                                      "goals", "goalDone",  "goalTarget", "plan"};
  for (const auto& item : value.items()) {
    bool ok = false;
    for (const char* k : known) ok = ok || item.key() == k;
    if (!ok) return std::nullopt;
  }

  Status s;
  const nlohmann::json* day = member(value, "day");
  static const std::regex shape(R"(^\d{4}-\d{2}-\d{2}$)");
  if (!day || !day->is_string()) return std::nullopt;
  s.day = day->get<std::string>();
  if (!std::regex_match(s.day, shape)) return std::nullopt;

  auto updatedAt = uint(member(value, "updatedAt"), kMaxTime);
  if (!updatedAt) return std::nullopt;
  s.updatedAt = *updatedAt;
  auto answers = count(member(value, "answers"));
  if (!answers) return std::nullopt;
  s.answers = *answers;
  auto minutes = count(member(value, "minutes"));
  if (!minutes) return std::nullopt;
  s.minutes = *minutes;

  const nlohmann::json* goals = member(value, "goals");
  if (!goals || !goals->is_array()) return std::nullopt;
  for (const auto& entry : *goals)
    if (!entry.is_object()) return std::nullopt;
  if (goals->size() > 2) return std::nullopt;
  for (const auto& entry : *goals) {
    auto g = parseGoal(entry);
    if (!g) return std::nullopt;
    s.goals.push_back(*g);
  }
  if (s.goals.size() == 2 && s.goals[0].kind == s.goals[1].kind) return std::nullopt;

  if (!optionalCount(value, "goalDone", s.goalDone)) return std::nullopt;
  if (!optionalCount(value, "goalTarget", s.goalTarget)) return std::nullopt;

  const nlohmann::json* plan = member(value, "plan");
  if (plan && !plan->is_null()) {
    if (!plan->is_string()) return std::nullopt;
    s.plan = plan->get<std::string>();
  }
  return s;
}

bool Status::fresh(const std::string& forDay, std::uint64_t now) const {
  if (day != forDay) return false;
  if (!validDate(day)) return false;
  if (updatedAt == 0) return false;
  if (updatedAt > now + 10000) return false;
  if (now >= updatedAt && now - updatedAt > 120000) return false;
  if (goals.size() > 2) return false;
  if (goals.size() == 2 && toGo(goals[0]) + toGo(goals[1]) > 4294967295ull) return false;
  for (const auto& g : goals)
    if (!knownKind(g.kind)) return false;
  if (goals.size() == 2 && goals[0].kind == goals[1].kind) return false;
  if (plan && Text::charCount(*plan) > 200) return false;
  return true;
}

std::optional<std::uint32_t> Status::remaining(const std::string& forDay, std::uint64_t now) const {
  if (!fresh(forDay, now) || goals.empty()) return std::nullopt;
  std::uint64_t sum = 0;
  for (const auto& g : goals) sum += toGo(g);
  return static_cast<std::uint32_t>(sum);
}

std::string Status::line(const std::string& forDay, std::uint64_t now) const {
  if (!fresh(forDay, now)) return "進捗を取得できません（更新待ち）";
  std::string text = "今日 " + std::to_string(answers) + "問・" + std::to_string(minutes) + "分";
  if (auto left = remaining(forDay, now)) text += "｜目安まであと" + std::to_string(*left) + "問";
  return text;
}

bool Status::fresh() const { return fresh(today(), Dates::nowMs()); }
std::optional<std::uint32_t> Status::remaining() const { return remaining(today(), Dates::nowMs()); }
std::string Status::line() const { return line(today(), Dates::nowMs()); }

std::string Status::today() { return Dates::localToday(); }

}  // namespace qvn
