/*
 * Creates and deletes scratch directories with POSIX calls. Creation first checks and tightens the
 * base, then adds a child that must not exist yet. Deletion opens the parent and recurses, naming
 * each entry relative to an open directory descriptor instead of by its full path. Removal reports
 * no errors, so a folder may be left behind.
 */
#include "core/assistants/work-folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "base/config.h"

namespace qvn::WorkFolder {
namespace {

// A folder of ours that nobody else may enter.
bool privateFolder(const std::filesystem::path& path) {
  // An existing entry is accepted here because the checks below judge whatever is there.
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  // Owner, type and mode are then checked and changed through this descriptor, so they concern the
  // same folder even if the name is replaced meanwhile.
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
  // A mode of 0755 has the bits 055 set for others and is tightened to 0700.
  if (ok && (st.st_mode & 077) != 0) ok = ::fchmod(fd, 0700) == 0;
  ::close(fd);
  return ok;
}

void removeAt(int parent, const char* name) {
  // Files and links end here; a directory makes this call fail and is emptied below.
  if (::unlinkat(parent, name, 0) == 0 || errno == ENOENT) return;
  int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  // The tool may have left a folder without write permission.
  ::fchmod(fd, 0700);
  // On success the stream owns fd, and closedir() closes it; only a failure leaves it to be closed
  // by hand.
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return;
  }
  // Names are collected first, since POSIX leaves open what readdir() returns for entries removed
  // during the scan.
  std::vector<std::string> names;
  while (dirent* e = ::readdir(dir))
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
  for (const auto& n : names) removeAt(::dirfd(dir), n.c_str());
  ::closedir(dir);
  ::unlinkat(parent, name, AT_REMOVEDIR);
}

}  // namespace

std::filesystem::path privateBase() { return Config::cacheDir() / "own-cli"; }

std::optional<std::filesystem::path> make(const std::filesystem::path& base, const std::string& name) {
  std::error_code ec;
  std::filesystem::create_directories(base.parent_path(), ec);
  if (!privateFolder(base)) return std::nullopt;
  const auto folder = base / name;
  // Unlike the base, an existing folder is refused here, so the caller starts with an empty one.
  if (::mkdir(folder.c_str(), 0700) != 0) return std::nullopt;
  return folder;
}

void remove(const std::filesystem::path& folder) {
  const auto parentPath = folder.parent_path();
  int parent = ::open(parentPath.empty() ? "." : parentPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent < 0) return;
  removeAt(parent, folder.filename().c_str());
  ::close(parent);
}

}  // namespace qvn::WorkFolder
