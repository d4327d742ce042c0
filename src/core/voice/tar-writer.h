#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace qvn {

// The one refusal of archive data: the caller reports "unpack" and drops the whole folder.
struct ZundaFail : std::runtime_error {
  explicit ZundaFail(const std::string& why) : std::runtime_error(why) {}
};

// Far above the real dictionary's (about 107 MB in a few dozen entries).
struct UnpackLimits {
  int64_t maxBytes = 400'000'000;          // file bytes one unpack may write
  int64_t maxStreamBytes = 1'000'000'000;  // whole tar stream, skipped data included
  int64_t maxEntries = 100'000;
  int64_t maxLongName = 4096;  // a path can be no longer
  int64_t maxDepth = 128;      // folders in one path; the dictionary has one
};

// Streaming ustar reader that writes folders and regular files beneath one folder.
// Every path step is opened relative to the folder with O_NOFOLLOW, so neither a name
// nor a link already on disk can lead a write outside it.
class TarWriter {
 public:
  // Throws ZundaFail when the folder cannot be opened as a real folder.
  explicit TarWriter(const std::string& root, UnpackLimits limits = {});
  ~TarWriter();
  TarWriter(const TarWriter&) = delete;
  TarWriter& operator=(const TarWriter&) = delete;

  void feed(const uint8_t* data, size_t size);
  bool finished() const { return finished_; }
  int64_t written() const { return written_; }

  // Field bytes -> value, -1 when unreadable.
  static int64_t octal(const uint8_t* field, size_t width);

 private:
  void run();
  void header(const uint8_t* block);
  void endEntry();
  // Name -> path pieces below the root; empty when the entry is to be skipped.
  static std::vector<std::string> safePieces(const std::string& name);
  // Opens (making as needed) the folder of the first `count` pieces; the
  // descriptor stays the writer's. Folders shared with the previous path are
  // not opened again.
  int openFolder(const std::vector<std::string>& pieces, size_t count);
  void closeFolders(size_t keep);

  UnpackLimits limits_;
  int rootFd_ = -1;
  // The folders of the last path opened: folderFds_[i] is pieces 0..i.
  std::vector<std::string> folderNames_;
  std::vector<int> folderFds_;
  std::vector<uint8_t> buf_;
  size_t pos_ = 0;
  int64_t remaining_ = 0;
  int64_t pad_ = 0;
  int out_ = -1;
  bool collectName_ = false;
  std::string meta_;
  std::optional<std::string> longName_;
  bool finished_ = false;
  int64_t written_ = 0;
  int64_t streamBytes_ = 0;
  int64_t entries_ = 0;
};

}  // namespace qvn
