// Reading a whole UTF-8 file with a size limit (Files::read plus a UTF-8 check).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/bridge/sealed-text.h"

namespace qvn::Backup {

enum class ReadFail { none, unreadable, notRegular, tooLarge, notText };

struct BoundedRead {
  std::optional<std::string> text;
  ReadFail fail = ReadFail::none;
};

// Only a regular file of at most `limit` bytes of valid UTF-8 (no NUL).
BoundedRead readText(const std::filesystem::path& file, std::uint64_t limit, bool followLinks);

// The same file read straight into a sealed memory file, which goes to the
// page as it is, so the text is never held in this process's own memory.
struct SealedRead {
  std::shared_ptr<const SealedText::File> file;
  ReadFail fail = ReadFail::none;
};
SealedRead readSealed(const std::filesystem::path& file, std::uint64_t limit, bool followLinks);

}  // namespace qvn::Backup
