// The user's settings file: per-key defaults, a forgiving reader and
// writers that change only their own key.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qvn {

struct Settings {
  std::int64_t reminderHours = 0;
  std::int64_t quietFrom = 22;
  std::int64_t quietTo = 8;
  std::string hotkey = "CmdOrCtrl+Shift+Y";
  std::string startPath = "/";
  std::string lastShellVersion;

  bool operator==(const Settings&) const = default;

  // Never fails: an unreadable or malformed file, or one value of the wrong
  // kind, gives the defaults; a missing or null key gives its default.
  static Settings load(const std::filesystem::path& file);
  // The record of a file's text; nothing when the text would load as defaults
  // for its damage (not JSON, not an object, a value of the wrong kind).
  static std::optional<Settings> decode(std::string_view text);
  // Writes the whole record, owner-only; true on success. A file that loads as
  // defaults for its damage is first set aside; one that cannot be read for
  // another reason (permissions, not a regular file) is never replaced.
  bool save(const std::filesystem::path& file) const;

  // The file's text as `save` writes it.
  std::string encode() const;

  // Several writers share the file (reminder interval, last shell version,
  // values the user edits by hand): each one reads the file afresh, changes
  // its own key and writes it back, so nobody's stale copy wins. Answers the
  // record written, or nothing when the write failed.
  static std::optional<Settings> update(const std::filesystem::path& file,
                                        const std::function<void(Settings&)>& change);
};

}  // namespace qvn
