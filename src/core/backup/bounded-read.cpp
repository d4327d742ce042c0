/*
 * Turns a file into a UTF-8 string or a single reason for refusal, leaving the size, link and
 * file-type checks to Files::read and adding the text check itself.
 */
#include "core/backup/bounded-read.h"

#include <glib.h>

#include "base/files.h"

namespace qvn::Backup {

BoundedRead readText(const std::filesystem::path& file, std::uint64_t limit, bool followLinks) {
  Files::Read r = Files::read(file, {limit, followLinks});
  switch (r.fail) {
    case Files::ReadFail::none: break;
    case Files::ReadFail::unreadable: return {std::nullopt, ReadFail::unreadable};
    case Files::ReadFail::notRegular: return {std::nullopt, ReadFail::notRegular};
    case Files::ReadFail::tooLarge: return {std::nullopt, ReadFail::tooLarge};
  }
  // The length-taking check also refuses a NUL byte inside the text.
  if (!g_utf8_validate_len(r.bytes->data(), r.bytes->size(), nullptr)) return {std::nullopt, ReadFail::notText};
  return {std::move(r.bytes), ReadFail::none};
}

}  // namespace qvn::Backup
