// Before a whole-file write replaces a file that the program reads forgivingly
// (damage loads as defaults), the damage is kept rather than overwritten.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

namespace qvn::Files {

// Moves the file aside as "<name>.bad-<8 hex digits>" in its folder; the new
// place, or nothing when the rename failed.
std::optional<std::filesystem::path> setAside(const std::filesystem::path& file);

// Whether `target` may now be replaced: true when it is missing or its content
// passes `sound`; a file whose content fails is first set aside, with one line
// on standard error. False, and the file untouched, when it could not be read
// for another reason than its content (permissions, a FIFO, a folder) or could
// not be set aside.
bool clearToReplace(const std::filesystem::path& target, const std::function<bool(std::string_view)>& sound);

}  // namespace qvn::Files
