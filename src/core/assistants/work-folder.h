// Throw-away working folders for child processes, made under a base that only
// this user can enter (never the shared /tmp, where another user could plant
// files) and removed afterwards without following links.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace qvn::WorkFolder {

// <cache folder>/own-cli: per user, mode 0700.
std::filesystem::path privateBase();

// Makes base (0700, owned by us, not a link) and in it `name` with mode 0700.
// Nothing when either cannot be made safely.
std::optional<std::filesystem::path> make(const std::filesystem::path& base, const std::string& name);

// Removes the folder and everything in it; links are removed, never followed.
void remove(const std::filesystem::path& folder);

}  // namespace qvn::WorkFolder
