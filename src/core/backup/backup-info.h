// One stored backup file as the store lists it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/backup/backup-kind.h"

namespace qvn::Backup {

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
