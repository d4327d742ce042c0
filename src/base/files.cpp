/*
 * Reads regular files through a checked descriptor and replaces files whole through a temporary
 * one. Both readers start with openForRead, which tests type and stated size on the open
 * descriptor, and test the size again as bytes arrive. A write keeps a fixed order: create, write,
 * flush, close, rename, flush the folder. A failure up to the rename removes the temporary and
 * leaves the target as it was.
 */
#include "base/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "base/ids.h"

namespace qvn::Files {
namespace {

// Owns one descriptor; -1 means none, and the destructor then closes nothing.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  // Closes now and answers whether the close succeeded.
  bool close() {
    // Cleared before the call, so that the destructor cannot close the same number again, even
    // when this close reports an error.
    const int f = fd;
    fd = -1;
    return ::close(f) == 0;
  }
};

// Makes a finished rename last through a crash. A failure here is not reported, as the target
// already has its new content.
void syncFolder(const std::filesystem::path& folder) {
  Fd dir{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (dir.fd >= 0) ::fsync(dir.fd);
}

// Temporaries of this target that a killed write left behind: regular files
// named as writeDurable names them and older than a minute (a younger one may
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
    // For the target "a.json" the head is ".a.json.", 8 characters, so a matching name has 8 + 36
    // + 4 = 48.
    if (n.size() != head.size() + kUuid + 4 || !n.starts_with(head) || !n.ends_with(".tmp")) continue;
    struct stat st {};
    if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    if (now - st.st_mtime < 60) continue;
    ::unlinkat(fd, e->d_name, 0);
  }
  ::closedir(d);
}

// Opens a regular file of at most `limits.maxBytes` (by its status) without
// blocking; `st` gets its status.
ReadFail openForRead(const std::filesystem::path& file, ReadLimits limits, Fd& in, struct stat& st) {
  // O_NONBLOCK lets the open of a FIFO return at once instead of waiting for a writer; the type
  // test below then refuses it.
  const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (limits.followLinks ? 0 : O_NOFOLLOW);
  in.fd = ::open(file.c_str(), flags);
  if (in.fd < 0) return ReadFail::unreadable;
  if (::fstat(in.fd, &st) != 0) return ReadFail::unreadable;
  if (!S_ISREG(st.st_mode)) return ReadFail::notRegular;
  if (static_cast<std::uint64_t>(st.st_size) > limits.maxBytes) return ReadFail::tooLarge;
  return ReadFail::none;
}

}  // namespace

Read read(const std::filesystem::path& file, ReadLimits limits) {
  Fd in{-1};
  struct stat st {};
  if (const ReadFail fail = openForRead(file, limits, in, st); fail != ReadFail::none) return {std::nullopt, fail};
  const std::uint64_t limit = limits.maxBytes;

  std::string bytes;
  // One byte of room past the stated size shows a file that grew meanwhile.
  bytes.resize(static_cast<std::size_t>(st.st_size) + 1);
  std::size_t have = 0;
  for (;;) {
    if (have == bytes.size()) {
      if (have > limit) return {std::nullopt, ReadFail::tooLarge};
      // Room grows to one byte past the limit at most, enough to notice an excess. The largest
      // limit stays as it is, since adding 1 would wrap to 0.
      const std::uint64_t room = limit == std::numeric_limits<std::uint64_t>::max() ? limit : limit + 1;
      // A file stated as 100 bytes starts with 101 of room; if that fills, the next size is 101 *
      // 2 + 4096 = 4298, unless the limit is lower.
      bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(room, have * 2 + 4096)));
    }
    const ssize_t n = ::read(in.fd, bytes.data() + have, bytes.size() - have);
    if (n < 0) {
      if (errno == EINTR) continue;
      return {std::nullopt, ReadFail::unreadable};
    }
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
    if (have > limit) return {std::nullopt, ReadFail::tooLarge};
  }
  bytes.resize(have);
  return {std::move(bytes), ReadFail::none};
}

ReadFail readPieces(const std::filesystem::path& file, ReadLimits limits, std::size_t piece,
                    const std::function<bool(std::string_view)>& take) {
  Fd in{-1};
  struct stat st {};
  if (const ReadFail fail = openForRead(file, limits, in, st); fail != ReadFail::none) return fail;
  // At least one byte: a read into an empty buffer returns 0, which would pass for the end of the
  // file.
  std::string buffer(std::max<std::size_t>(piece, 1), '\0');
  std::uint64_t have = 0;
  for (;;) {
    const ssize_t n = ::read(in.fd, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return ReadFail::unreadable;
    }
    if (n == 0) return ReadFail::none;
    have += static_cast<std::uint64_t>(n);
    if (have > limits.maxBytes) return ReadFail::tooLarge;
    // The view points into the buffer that the next read overwrites, so `take` must copy what it
    // keeps.
    if (!take(std::string_view(buffer.data(), static_cast<std::size_t>(n)))) return ReadFail::unreadable;
  }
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
  // EEXIST above says only that something has this name; O_DIRECTORY makes sure that it is a
  // folder.
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  // The mask takes in the setuid, setgid and sticky bits, so a folder of mode 02700 is reset too.
  bool ok = ::fstat(fd, &st) == 0 && ((st.st_mode & 07777) == 0700 || ::fchmod(fd, 0700) == 0);
  ::close(fd);
  return ok;
}

std::optional<std::string> readAll(const std::filesystem::path& file) { return read(file).bytes; }

Calls Calls::system() { return Calls{::write, ::fsync, ::rename}; }

int writeDurable(const std::filesystem::path& target, std::string_view bytes, const WriteOptions& options) {
  // An empty path, or one that ends in a slash, names no file.
  if (target.filename().empty()) return EINVAL;
  static const Calls systemCalls = Calls::system();
  const Calls& calls = options.calls ? *options.calls : systemCalls;
  std::filesystem::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  const std::filesystem::path tmp = !options.temporary.empty()
                                        ? options.temporary
                                        : folder / ("." + target.filename().string() + "." + Ids::uuidUpper() + ".tmp");

  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return ec.value() ? ec.value() : EIO;
  if (options.temporary.empty()) sweepStale(folder, target.filename().string());

  Fd out{::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600)};
  // Returns without the unlink of `fail`: a file that O_EXCL found here was not made by this call.
  if (out.fd < 0) return errno;
  // The error comes by value, so errno is read before close and unlink can change it.
  auto fail = [&](int err) {
    if (out.fd >= 0) out.close();
    ::unlink(tmp.c_str());
    return err ? err : EIO;
  };
  // The umask cannot widen 0600, but an explicit fchmod keeps the promise plain.
  if (::fchmod(out.fd, 0600) != 0) return fail(errno);
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = calls.write(out.fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    // A short write moves on by n and goes round again; 0 sets no errno, so it ends as EIO instead
    // of looping.
    if (n <= 0) return fail(n < 0 ? errno : EIO);
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  if (calls.fsync(out.fd) != 0) return fail(errno);
  // Some filesystems report a failed write only at close, so this must succeed before the target
  // is replaced.
  if (!out.close()) return fail(errno);
  if (calls.rename(tmp.c_str(), target.c_str()) != 0) return fail(errno);
  syncFolder(folder);
  return 0;
}

bool writePrivate(const std::filesystem::path& target, std::string_view bytes) {
  return writeDurable(target, bytes) == 0;
}

}  // namespace qvn::Files
