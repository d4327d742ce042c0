// A stored backup file: its name (kind and UTC time stamp) and its entry in
// the store's listing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/backup/backup-kind.h"

namespace qvn::Backup {

// Milliseconds since 1970 as "yyyyMMddTHHmmssSSSZ" in UTC (19 characters).
std::string stampString(std::int64_t ms);

// The first 15 characters read as yyyyMMddTHHmmss in UTC, milliseconds and
// "Z" ignored. Only real calendar times are read: a name with month 13 or
// 25 o'clock gives none rather than a made-up instant.
std::optional<std::int64_t> parseStamp(std::string_view stamp);

struct NameParts {
  Kind kind;
  std::string stamp;
};

// Accepts exactly the names the store writes: "qvn-" + slug + "-" + stamp + ".json".
std::optional<NameParts> parseName(std::string_view name);

std::string fileName(Kind kind, std::int64_t ms);

// One stored backup file as the store lists it.
struct Info {
  std::string name;
  Kind kind = Kind::manual;
  std::string stamp;
  std::uint64_t bytes = 0;

  // The stamp as milliseconds since 1970, none when it is not a real time.
  std::optional<std::int64_t> date() const;
  // "MM/dd HH:mm（<kind>・<n>KB）" in the zone with that identifier ("" = the
  // user's zone; an unknown identifier reads as UTC).
  std::string label(std::string_view zone = {}) const;

  bool operator==(const Info&) const = default;
};

}  // namespace qvn::Backup
