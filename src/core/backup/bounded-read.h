// Reading a whole UTF-8 file with a size limit, never blocking on a FIFO or device.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace qvn::Backup {

enum class ReadFail { none, unreadable, notRegular, tooLarge, notText };

struct BoundedRead {
  std::optional<std::string> text;
  ReadFail fail = ReadFail::none;
};

// Opens without blocking, accepts only a regular file, and reads at most
// limit + 1 bytes, so a file that grows while it is read is still caught.
BoundedRead readText(const std::filesystem::path& file, std::uint64_t limit, bool followLinks);

}  // namespace qvn::Backup
