// Reading the handoff's own small files: a link, a FIFO, a device or a file
// larger than any we write is not ours and reads as nothing.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace qvn::SignInFiles {

std::optional<std::string> read(const std::filesystem::path& file, std::size_t limit);

}  // namespace qvn::SignInFiles
