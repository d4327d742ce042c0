#include "base/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "base/ids.h"

namespace qvn::Files {
namespace {

bool writeAll(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

void syncFolder(const std::filesystem::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

}  // namespace

bool writePrivate(const std::filesystem::path& target, std::string_view bytes) {
  if (target.filename().empty()) return false;
  std::filesystem::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  const std::filesystem::path tmp =
      folder / ("." + target.filename().string() + "." + Rules::uuidUpper() + ".tmp");

  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return false;

  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  // The umask cannot widen 0600, but an explicit fchmod keeps the promise plain.
  bool ok = ::fchmod(fd, 0600) == 0 && writeAll(fd, bytes) && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  if (ok && ::rename(tmp.c_str(), target.c_str()) == 0) {
    syncFolder(folder);
    return true;
  }
  ::unlink(tmp.c_str());
  return false;
}

bool makePrivateDir(const std::filesystem::path& folder) {
  if (folder.empty()) return false;
  std::filesystem::path path;
  for (const auto& part : folder.lexically_normal()) {
    path /= part;
    if (part.empty()) continue;
    if (::mkdir(path.c_str(), 0700) == 0) {
      // A strict umask may have taken the owner's own bits too.
      ::chmod(path.c_str(), 0700);
    } else if (errno != EEXIST) {
      return false;
    }
  }
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && ((st.st_mode & 07777) == 0700 || ::fchmod(fd, 0700) == 0);
  ::close(fd);
  return ok;
}

std::optional<std::string> readAll(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return ss.str();
}

}  // namespace qvn::Files
