#include "core/voice/sync-tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace qvn {
namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The folder's own content: regular files are flushed at once, subfolder names
// are handed back for the walk. False on any error.
bool readFolder(int fd, std::vector<std::string>& folders, std::uint64_t& flushed) {
  const int listing = ::dup(fd);
  if (listing < 0) return false;
  DIR* d = ::fdopendir(listing);
  if (d == nullptr) {
    ::close(listing);
    return false;
  }
  bool ok = true;
  for (;;) {
    errno = 0;
    const dirent* e = ::readdir(d);
    if (e == nullptr) {
      ok = errno == 0;
      break;
    }
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    struct stat st {};
    if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      ok = false;
      break;
    }
    if (S_ISDIR(st.st_mode)) {
      folders.emplace_back(e->d_name);
    } else if (S_ISREG(st.st_mode)) {
      const int file = ::openat(fd, e->d_name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
      ok = file >= 0 && ::fsync(file) == 0;
      if (file >= 0) ::close(file);
      if (!ok) break;
      ++flushed;
    }
  }
  ::closedir(d);
  return ok;
}

}  // namespace

std::optional<std::uint64_t> syncTree(const std::string& top) {
  // Depth first with one open folder at a time: the walk goes down by name and
  // back up through "..", and each level keeps only its folders still to visit.
  int fd = ::open(top.c_str(), kFolderFlags);
  if (fd < 0) return std::nullopt;
  std::uint64_t flushed = 0;
  std::vector<std::vector<std::string>> pending(1);
  bool ok = readFolder(fd, pending.back(), flushed);
  while (ok) {
    if (!pending.back().empty()) {
      const std::string name = std::move(pending.back().back());
      pending.back().pop_back();
      const int child = ::openat(fd, name.c_str(), kFolderFlags);
      if (child < 0) {
        ok = false;
        break;
      }
      ::close(fd);
      fd = child;
      pending.emplace_back();
      ok = readFolder(fd, pending.back(), flushed);
      continue;
    }
    // This folder's entries are on the disk: now the folder itself.
    ok = ::fsync(fd) == 0;
    if (!ok) break;
    ++flushed;
    pending.pop_back();
    if (pending.empty()) break;
    const int parent = ::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    fd = parent;
    ok = fd >= 0;
  }
  if (fd >= 0) ::close(fd);
  if (!ok) return std::nullopt;
  return flushed;
}

}  // namespace qvn
