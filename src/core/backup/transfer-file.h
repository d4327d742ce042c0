// Reading a transfer file that the user chose for import.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qvn::Backup {

struct TransferRead {
  std::optional<std::string> text;  // set when the file may be applied
  std::optional<std::string> code;  // "FORMAT", "TOO_LARGE" or "ORIGIN" otherwise
};

// Only a regular file is read, and at most the size limit plus one byte; a
// FIFO or device is refused without blocking. The text must be UTF-8 and a
// snapshot of `origin`.
TransferRead readTransfer(const std::filesystem::path& file, std::string_view origin);

}  // namespace qvn::Backup
