#include "core/bridge/sealed-text.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace qvn::SealedText {
namespace {

constexpr int kSeals = F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK;

}  // namespace

Writer::Writer() : fd_(memfd_create("qvn-text", MFD_CLOEXEC | MFD_ALLOW_SEALING)) {}

Writer::~Writer() {
  if (fd_ >= 0) close(fd_);
}

bool Writer::append(std::string_view bytes) {
  while (fd_ >= 0 && !bytes.empty()) {
    ssize_t n = write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      close(fd_);
      fd_ = -1;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
    size_ += static_cast<std::size_t>(n);
  }
  return fd_ >= 0;
}

int Writer::seal() {
  if (fd_ < 0) return -1;
  int fd = fd_;
  fd_ = -1;
  if (fcntl(fd, F_ADD_SEALS, kSeals | F_SEAL_SEAL) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

std::shared_ptr<const File> Writer::sealFile() {
  const int fd = seal();
  return fd < 0 ? nullptr : std::make_shared<const File>(fd);
}

File::~File() { close(fd_); }

std::shared_ptr<const View> File::view() const {
  const int fd = fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  return fd < 0 ? nullptr : View::open(fd);
}

View::~View() {
  if (size_ > 0) munmap(const_cast<char*>(data_), size_);
}

std::shared_ptr<const View> View::open(int fd) {
  if (fd < 0) return nullptr;
  struct stat st {};
  int seals = fcntl(fd, F_GET_SEALS);
  if (seals < 0 || (seals & kSeals) != kSeals || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) {
    close(fd);
    return nullptr;
  }
  const auto size = static_cast<std::size_t>(st.st_size);
  void* data = nullptr;
  if (size > 0) {
    // Every page is read once, at once: mapped in one go rather than one
    // fault at a time.
    data = mmap(nullptr, size, PROT_READ, MAP_SHARED | MAP_POPULATE, fd, 0);
    if (data == MAP_FAILED) {
      close(fd);
      return nullptr;
    }
  }
  close(fd);
  return std::shared_ptr<const View>(new View(static_cast<const char*>(data), size));
}

int fromText(std::string_view text) {
  Writer w;
  if (!w.append(text)) return -1;
  return w.seal();
}

}  // namespace qvn::SealedText
