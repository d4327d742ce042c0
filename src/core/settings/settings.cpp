#include "core/settings/settings.h"

#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "base/file-replace.h"
#include "base/files.h"

namespace qvn {
namespace {

using nlohmann::json;

// A whole number that fits a signed 64-bit integer; 3.0 counts, 3.5 does not.
std::optional<std::int64_t> wholeNumber(const json& v) {
  if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<std::int64_t>();
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (v.is_number_float()) {
    double d = v.get<double>();
    // -2^63 is exact in a double; 2^63 is already out of range.
    if (!std::isfinite(d) || std::trunc(d) != d || d < -9223372036854775808.0 || d >= 9223372036854775808.0)
      return std::nullopt;
    return static_cast<std::int64_t>(d);
  }
  return std::nullopt;
}

// Reads one key into `field`; false when its value is of the wrong kind.
bool readInt(const json& obj, const char* key, std::int64_t& field) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return true;
  auto n = wholeNumber(*it);
  if (!n) return false;
  field = *n;
  return true;
}

bool readText(const json& obj, const char* key, std::string& field) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  field = it->get<std::string>();
  return true;
}

// JSON string with the optional "\/" escape, as the file has always been written.
std::string quoted(const std::string& text) {
  std::string out = json(text).dump(-1, ' ', false, json::error_handler_t::replace);
  std::string escaped;
  escaped.reserve(out.size());
  for (char c : out) {
    if (c == '/') escaped += "\\/";
    else escaped += c;
  }
  return escaped;
}

}  // namespace

std::optional<Settings> Settings::decode(std::string_view text) {
  json doc = json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
  Settings s;
  if (!readInt(doc, "reminder_hours", s.reminderHours) || !readInt(doc, "quiet_from", s.quietFrom) ||
      !readInt(doc, "quiet_to", s.quietTo) || !readText(doc, "hotkey", s.hotkey) ||
      !readText(doc, "start_path", s.startPath) || !readText(doc, "last_shell_version", s.lastShellVersion))
    return std::nullopt;
  return s;
}

Settings Settings::load(const std::filesystem::path& file) {
  auto text = Files::readAll(file);
  if (!text) return {};
  return decode(*text).value_or(Settings{});
}

std::string Settings::encode() const {
  // Sorted keys, one per line.
  std::string out = "{\n";
  out += "  \"hotkey\" : " + quoted(hotkey) + ",\n";
  out += "  \"last_shell_version\" : " + quoted(lastShellVersion) + ",\n";
  out += "  \"quiet_from\" : " + std::to_string(quietFrom) + ",\n";
  out += "  \"quiet_to\" : " + std::to_string(quietTo) + ",\n";
  out += "  \"reminder_hours\" : " + std::to_string(reminderHours) + ",\n";
  out += "  \"start_path\" : " + quoted(startPath) + "\n";
  out += "}";
  return out;
}

bool Settings::save(const std::filesystem::path& file) const {
  // A damaged file loaded as defaults; it is kept, not overwritten by them.
  if (!Files::clearToReplace(file, [](std::string_view text) { return decode(text).has_value(); })) return false;
  return Files::writePrivate(file, encode());
}

std::optional<Settings> Settings::update(const std::filesystem::path& file,
                                         const std::function<void(Settings&)>& change) {
  Settings s = load(file);
  change(s);
  if (!s.save(file)) return std::nullopt;
  return s;
}

}  // namespace qvn
