// Reading a whole UTF-8 file with a size limit (Files::read plus a UTF-8 check).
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

// Only a regular file of at most `limit` bytes of valid UTF-8 (no NUL).
BoundedRead readText(const std::filesystem::path& file, std::uint64_t limit, bool followLinks);

}  // namespace qvn::Backup
