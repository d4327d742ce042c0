#include "core/backup/transfer-file.h"

#include "core/backup/backup-kind.h"
#include "core/backup/bounded-read.h"
#include "core/backup/snapshot-check.h"

namespace qvn::Backup {

TransferRead readTransfer(const std::filesystem::path& file, std::string_view origin) {
  BoundedRead r = readText(file, maxBytes, true);
  switch (r.fail) {
    case ReadFail::none:
      break;
    case ReadFail::tooLarge:
      return {std::nullopt, "TOO_LARGE"};
    default:
      return {std::nullopt, "FORMAT"};
  }
  if (auto code = validate(*r.text, origin)) return {std::nullopt, code};
  return {std::move(r.text), std::nullopt};
}

}  // namespace qvn::Backup
