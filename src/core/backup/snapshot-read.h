// Reading a snapshot file with a size limit: a stored backup file (Files::read
// plus a UTF-8 check), or a transfer file that the user chose for import.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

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

struct TransferRead {
  std::optional<std::string> text;  // set when the file may be applied
  std::optional<std::string> code;  // "FORMAT", "TOO_LARGE" or "ORIGIN" otherwise
};

// Only a regular file is read, and at most the size limit plus one byte; a
// FIFO or device is refused without blocking. The text must be UTF-8 and a
// snapshot of `origin`.
TransferRead readTransfer(const std::filesystem::path& file, std::string_view origin);

}  // namespace qvn::Backup
