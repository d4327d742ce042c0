#pragma once

#include <optional>
#include <string>

namespace qvn {

// SHA-256 of a file's content as 64 lower-case hex digits, read in 1 MiB slices;
// none when the file cannot be read.
std::optional<std::string> fileSha256(const std::string& path);

}  // namespace qvn
