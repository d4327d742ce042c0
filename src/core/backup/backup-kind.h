// The kinds of stored snapshot and the constants every backup rule shares.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qvn::Backup {

inline constexpr const char* format = "quorvani-storage-snapshot/1";
// Largest snapshot text, stored file read back, or transfer file imported.
inline constexpr std::uint64_t maxBytes = 157286400;
inline constexpr double jobTTL = 600.0;
inline constexpr double autoEvery = 86400.0;

enum class Kind { automatic, preUpdate, preRestore, preImport, manual };

inline constexpr std::array<Kind, 5> allKinds = {Kind::automatic, Kind::preUpdate, Kind::preRestore, Kind::preImport,
                                                 Kind::manual};

// Part of the file names.
std::string slug(Kind kind);
// The word menus and dialogs show.
std::string label(Kind kind);
// How many files of the kind the store keeps.
int keep(Kind kind);
std::optional<Kind> kindFromSlug(std::string_view slug);

}  // namespace qvn::Backup
