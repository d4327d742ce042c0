/*
 * Reads a small regular file, testing type and size before opening, as opening a FIFO could block.
 */
#include "core/signin/own-file.h"

#include "base/files.h"

namespace qvn::SignInFiles {

std::optional<std::string> read(const std::filesystem::path& file, std::size_t limit) {
  std::error_code ec;
  auto st = std::filesystem::symlink_status(file, ec);
  if (ec || st.type() != std::filesystem::file_type::regular) return std::nullopt;
  auto size = std::filesystem::file_size(file, ec);
  if (ec || size > limit) return std::nullopt;
  auto text = Files::readAll(file);
  // The file may have grown since its size was taken.
  if (!text || text->size() > limit) return std::nullopt;
  return text;
}

}  // namespace qvn::SignInFiles
