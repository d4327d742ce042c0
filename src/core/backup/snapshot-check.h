// Whether a snapshot text may be stored or applied.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qvn::Backup {

// None when the text is a snapshot of `origin`; else "TOO_LARGE" (checked
// before anything is parsed), "FORMAT" or "ORIGIN". Only the top-level
// "format" and "origin" members are read, so a large snapshot is scanned,
// never held twice in memory.
std::optional<std::string> validate(std::string_view text, std::string_view origin);

}  // namespace qvn::Backup
