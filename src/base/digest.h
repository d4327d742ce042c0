// SHA-256 digests as 64 lower-case hex digits.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qvn::Digest {

// SHA-256 of the text's bytes.
std::string sha256Hex(std::string_view text);

// SHA-256 of a regular file's content, read in 1 MiB slices (the file is
// opened without blocking and checked on the descriptor); none when it is
// not a regular file or cannot be read.
std::optional<std::string> fileSha256(const std::filesystem::path& file);

}  // namespace qvn::Digest
