// Reading whole files without blocking, and whole-file, owner-only writes
// that a reader never sees half done.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace qvn::Files {

// ---- reading

enum class ReadFail { none, unreadable, notRegular, tooLarge };

struct Read {
  std::optional<std::string> bytes;
  ReadFail fail = ReadFail::none;
};

struct ReadLimits {
  std::uint64_t maxBytes = std::numeric_limits<std::uint64_t>::max();
  bool followLinks = true;  // false: a symbolic link is unreadable
};

// The whole content of a regular file of at most `maxBytes`. The file is
// opened without blocking and checked on the descriptor, so a FIFO or device
// (even one swapped in for a checked file) is refused instead of waited on;
// a file that grows past the limit while it is read is refused too.
Read read(const std::filesystem::path& file, ReadLimits limits = {});

// The same read with the bytes handed to `take` piece by piece (each at most
// `piece` long) instead of kept; `take` answering false stops it as
// unreadable. A file that grows past the limit is refused after its first
// `maxBytes` + 1 bytes have gone to `take`.
ReadFail readPieces(const std::filesystem::path& file, ReadLimits limits, std::size_t piece,
                    const std::function<bool(std::string_view)>& take);

// read(file).bytes: nothing when missing, not a regular file or unreadable.
std::optional<std::string> readAll(const std::filesystem::path& file);

// ---- writing

// The system calls of a write that can fail on a full or failing disk;
// tests put failing ones in their place.
struct Calls {
  std::function<ssize_t(int, const void*, std::size_t)> write;
  std::function<int(int)> fsync;
  std::function<int(const char*, const char*)> rename;
  static Calls system();
};

struct WriteOptions {
  // Empty: a hidden, uniquely named file beside the target. Otherwise this
  // path, created exclusively (an existing file there fails the write).
  std::filesystem::path temporary;
  const Calls* calls = nullptr;  // nullptr: the system's
};

// Writes `bytes` as the whole of `target`, mode 0600, through a temporary
// file in the same folder and a rename; missing parent folders are made. The
// file is flushed before the rename and the folder after it, and the
// temporary file never outlives a failure. With the hidden name, stale
// temporaries of the same target that a killed write left (older than a
// minute, regular files only) are removed first. 0 when the target now holds
// exactly these bytes, else the errno of the step that failed.
int writeDurable(const std::filesystem::path& target, std::string_view bytes, const WriteOptions& options = {});

// writeDurable(target, bytes) == 0.
bool writePrivate(const std::filesystem::path& target, std::string_view bytes);

// ---- folders

// Makes `folder` owner-only (0700) whatever the umask: missing folders on the
// way are made 0700, an existing last folder is narrowed; a link in its place
// is refused. True when `folder` is now a folder of mode 0700.
bool makePrivateDir(const std::filesystem::path& folder);

}  // namespace qvn::Files
