/*
 * Loads snapshot files either as a string or piece by piece into a sealed memory file, with the
 * same limit, link and UTF-8 rules. readTransfer builds on the string form, adds the snapshot
 * check and reports every failure as a code in the style of validate.
 */
#include "core/backup/snapshot-read.h"

#include <glib.h>

#include "base/files.h"
#include "core/backup/backup-kind.h"
#include "core/backup/snapshot-check.h"

namespace qvn::Backup {

BoundedRead readText(const std::filesystem::path& file, std::uint64_t limit, bool followLinks) {
  Files::Read r = Files::read(file, {limit, followLinks});
  switch (r.fail) {
    case Files::ReadFail::none:
      break;
    case Files::ReadFail::unreadable:
      return {std::nullopt, ReadFail::unreadable};
    case Files::ReadFail::notRegular:
      return {std::nullopt, ReadFail::notRegular};
    case Files::ReadFail::tooLarge:
      return {std::nullopt, ReadFail::tooLarge};
  }
  if (!g_utf8_validate_len(r.bytes->data(), r.bytes->size(), nullptr)) return {std::nullopt, ReadFail::notText};
  return {std::move(r.bytes), ReadFail::none};
}

SealedRead readSealed(const std::filesystem::path& file, std::uint64_t limit, bool followLinks) {
  SealedText::Writer out;
  // The file passes through in pieces of at most 1 MiB (1u << 20 bytes), so the whole text never
  // sits in a string here.
  const Files::ReadFail fail = Files::readPieces(file, {limit, followLinks}, 1u << 20,
                                                 [&](std::string_view piece) { return out.append(piece); });
  switch (fail) {
    case Files::ReadFail::none:
      break;
    case Files::ReadFail::unreadable:
      return {nullptr, ReadFail::unreadable};
    case Files::ReadFail::notRegular:
      return {nullptr, ReadFail::notRegular};
    case Files::ReadFail::tooLarge:
      return {nullptr, ReadFail::tooLarge};
  }
  auto sealed = out.sealFile();
  auto view = sealed ? sealed->view() : nullptr;
  // A failure to seal or view the memory file is reported like a file that cannot be read.
  if (!view) return {nullptr, ReadFail::unreadable};
  // Checked over the whole text, not per piece, because a multi-byte character may be split
  // between two pieces.
  if (!g_utf8_validate_len(view->text().data(), view->text().size(), nullptr)) return {nullptr, ReadFail::notText};
  return {std::move(sealed), ReadFail::none};
}

TransferRead readTransfer(const std::filesystem::path& file, std::string_view origin) {
  BoundedRead r = readText(file, maxBytes, true);
  switch (r.fail) {
    case ReadFail::none:
      break;
    case ReadFail::tooLarge:
      return {std::nullopt, "TOO_LARGE"};
    // Unreadable, not regular and not text all become "FORMAT"; only the size has a code of its
    // own.
    default:
      return {std::nullopt, "FORMAT"};
  }
  if (auto code = validate(*r.text, origin)) return {std::nullopt, code};
  return {std::move(r.text), std::nullopt};
}

}  // namespace qvn::Backup
