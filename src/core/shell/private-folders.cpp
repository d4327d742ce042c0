/*
 * Creates or narrows the folders first and then the cookie file inside them, gathering failures
 * into one result.
 */
#include "core/shell/private-folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/files.h"

namespace qvn::PrivateFolders {

std::filesystem::path cookieFile(const std::filesystem::path& dataDir) { return dataDir / "webkit" / "cookies.sqlite"; }

bool prepare(const std::filesystem::path& dataDir, const std::filesystem::path& cacheDir) {
  bool ok = true;
  // Parents come before their "webkit" folders, and the call stands left of && so that an earlier
  // failure does not skip it.
  for (const auto& dir : {dataDir, dataDir / "webkit", cacheDir, cacheDir / "webkit"})
    ok = Files::makePrivateDir(dir) && ok;
  // SQLite gives its journal files the database's mode, so this covers them too.
  int fd = ::open(cookieFile(dataDir).c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link.
  if (fd < 0) return false;
  struct stat st {};
  // Check and chmod both use the descriptor, so they act on the very file that was opened.
  ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ((st.st_mode & 07777) == 0600 || ::fchmod(fd, 0600) == 0) && ok;
  ::close(fd);
  return ok;
}

}  // namespace qvn::PrivateFolders
