// Whole-file, owner-only writes that a reader never sees half done.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qvn::Files {

// Writes `bytes` as the whole of `target`, mode 0600, through a hidden
// temporary file in the same folder and a rename; missing parent folders are
// made. The file is flushed before the rename and the folder after it, and the
// temporary file never outlives a failure. True when the target now holds
// exactly these bytes.
bool writePrivate(const std::filesystem::path& target, std::string_view bytes);

// Makes `folder` owner-only (0700) whatever the umask: missing folders on the
// way are made 0700, an existing last folder is narrowed; a link in its place
// is refused. True when `folder` is now a folder of mode 0700.
bool makePrivateDir(const std::filesystem::path& folder);

// The whole content of a regular file; nothing when it is missing, not a
// regular file (never blocks on a FIFO or device) or cannot be read.
std::optional<std::string> readAll(const std::filesystem::path& file);

}  // namespace qvn::Files
