/*
 * Measures the free space a path could use and the space a folder occupies.
 */
#include "core/voice/disk-usage.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <filesystem>

namespace qvn {

namespace fs = std::filesystem;

std::optional<int64_t> freeBytes(const std::string& path) {
  fs::path p(path);
  std::error_code ec;
  // The path may not exist yet, so this climbs to the nearest existing ancestor; for "/data/a/b"
  // with only "/data" present, that is "/data".
  while (!fs::exists(fs::symlink_status(p, ec)) && p.has_relative_path() && p.has_parent_path() && p.parent_path() != p)
    p = p.parent_path();
  struct statvfs v {};
  if (::statvfs(p.c_str(), &v) != 0) return std::nullopt;
  return static_cast<int64_t>(v.f_bavail) * static_cast<int64_t>(v.f_frsize);
}

int64_t diskBytes(const std::string& folder) {
  std::error_code ec;
  int64_t sum = 0;
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
  if (ec) return 0;
  for (const fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    struct stat st {};
    // st_blocks counts 512-byte units whatever the file system's block size. lstat measures a link
    // itself, not its target.
    if (::lstat(it->path().c_str(), &st) == 0) sum += static_cast<int64_t>(st.st_blocks) * 512;
  }
  return sum;
}

}  // namespace qvn
