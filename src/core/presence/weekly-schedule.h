// Calendar-triggered notification requests kept by the application itself:
// the desktop's notification server shows notices but schedules nothing.
// The pending list lives in an owner-only file and fires while the
// application runs.
#pragma once

#include <glib.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/linux/notice-request.h"

namespace qvn {

class WeeklySchedule {
 public:
  // A missed time fires late by at most this much; older ones (after sleep
  // or a late start) are dropped, never delivered in a burst.
  static constexpr std::uint64_t graceMs = 10 * 60 * 1000;

  // The first instant strictly after `afterMs` whose local wall clock in `tz`
  // matches (hour and minute required; a missing second is 0). A wall time
  // that a daylight-saving change skips falls on the first valid time after
  // it; one that occurs twice fires once. Nothing when no day within a few
  // years matches.
  static std::optional<std::uint64_t> nextFire(const DateMatch& match, std::uint64_t afterMs, GTimeZone* tz);
  // The latest matching instant in (afterMs, nowMs], if any.
  static std::optional<std::uint64_t> lastFire(const DateMatch& match, std::uint64_t afterMs, std::uint64_t nowMs,
                                               GTimeZone* tz);

  explicit WeeklySchedule(std::filesystem::path file);

  // Reads the file; a missing file is an empty schedule, a malformed one is
  // reported and read as empty.
  void load();
  bool save() const;

  // Pending requests in the order they were added.
  std::vector<NoticeRequest> pending() const;
  // Adds or replaces by identifier and saves; false (nothing changed) when the
  // request has no calendar trigger or the file cannot be written.
  bool add(const NoticeRequest& request, std::uint64_t nowMs);
  // Removes by identifier and saves; false when the file cannot be written.
  bool remove(const std::vector<std::string>& identifiers);

  // The requests to deliver now, at most once each. Entries whose time came
  // are moved past `nowMs` (repeating) or dropped, and the file is saved
  // when anything changed. `tz` is the local zone when null.
  std::vector<NoticeRequest> take(std::uint64_t nowMs, GTimeZone* tz = nullptr);

  const std::filesystem::path& file() const { return file_; }

 private:
  struct Entry {
    NoticeRequest request;
    std::uint64_t sinceMs;  // the next time is sought after this instant
  };
  std::filesystem::path file_;
  std::vector<Entry> entries_;
};

}  // namespace qvn
