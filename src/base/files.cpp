#include "base/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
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

// Temporaries of this target that a killed write left behind: regular files
// named as writePrivate names them and older than a minute (a younger one may
// belong to a write under way). Links and folders of such a name stay.
void sweepStale(const std::filesystem::path& folder, const std::string& name) {
  const std::string head = "." + name + ".";
  constexpr std::size_t kUuid = 36;
  DIR* d = ::opendir(folder.c_str());
  if (d == nullptr) return;
  const int fd = ::dirfd(d);
  const auto now = ::time(nullptr);
  while (const dirent* e = ::readdir(d)) {
    const std::string_view n = e->d_name;
    if (n.size() != head.size() + kUuid + 4 || !n.starts_with(head) || !n.ends_with(".tmp")) continue;
    struct stat st {};
    if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    if (now - st.st_mtime < 60) continue;
    ::unlinkat(fd, e->d_name, 0);
  }
  ::closedir(d);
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
  sweepStale(folder, target.filename().string());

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
