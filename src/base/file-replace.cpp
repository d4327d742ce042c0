/*
 * Keeps damaged content under a random new name, so that the whole-file write which follows cannot
 * destroy it.
 */
#include "base/file-replace.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "base/files.h"
#include "base/ids.h"

namespace qvn::Files {

std::optional<std::filesystem::path> setAside(const std::filesystem::path& file) {
  std::filesystem::path aside = file;
  aside += ".bad-" + Ids::randomHex(4);
  std::error_code ec;
  std::filesystem::rename(file, aside, ec);
  if (ec) return std::nullopt;
  return aside;
}

bool clearToReplace(const std::filesystem::path& target, const std::function<bool(std::string_view)>& sound) {
  struct stat st {};
  // Only ENOENT counts as missing; another stat failure, such as a parent folder that may not be
  // searched, leaves it unknown what is there and answers false.
  if (::stat(target.c_str(), &st) != 0) return errno == ENOENT;
  if (!S_ISREG(st.st_mode)) return false;
  const auto text = readAll(target);
  if (!text) return false;
  if (sound(*text)) return true;
  const auto aside = setAside(target);
  if (!aside) return false;
  std::fprintf(stderr, "[qvn] %s は読めない内容だったので、%s として残しました\n", target.c_str(), aside->c_str());
  return true;
}

}  // namespace qvn::Files
