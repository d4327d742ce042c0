#include "core/backup/bounded-read.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace qvn::Backup {

BoundedRead readText(const std::filesystem::path& file, std::uint64_t limit, bool followLinks) {
  int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (followLinks ? 0 : O_NOFOLLOW);
  int fd = ::open(file.c_str(), flags);
  if (fd < 0) return {std::nullopt, ReadFail::unreadable};
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};

  struct stat st {};
  if (::fstat(fd, &st) != 0) return {std::nullopt, ReadFail::unreadable};
  if (!S_ISREG(st.st_mode)) return {std::nullopt, ReadFail::notRegular};
  if (static_cast<std::uint64_t>(st.st_size) > limit) return {std::nullopt, ReadFail::tooLarge};

  std::string text;
  // One byte of room past the stated size shows a file that grew meanwhile.
  text.resize(static_cast<std::size_t>(st.st_size) + 1);
  std::size_t have = 0;
  for (;;) {
    if (have == text.size()) {
      if (have > limit) return {std::nullopt, ReadFail::tooLarge};
      text.resize(std::min<std::uint64_t>(limit + 1, have * 2 + 4096));
    }
    ssize_t n = ::read(fd, text.data() + have, text.size() - have);
    if (n < 0) {
      if (errno == EINTR) continue;
      return {std::nullopt, ReadFail::unreadable};
    }
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
    if (have > limit) return {std::nullopt, ReadFail::tooLarge};
  }
  text.resize(have);
  if (!g_utf8_validate_len(text.data(), text.size(), nullptr)) return {std::nullopt, ReadFail::notText};
  return {std::move(text), ReadFail::none};
}

}  // namespace qvn::Backup
