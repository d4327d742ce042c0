// Text that travels beside a bridge message in a sealed memory file: the
// receiver reads it in place, and the sender can no longer change, grow or
// shrink it once it is sent.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

namespace qvn::SealedText {

class View;

// A sealed memory file, closed when its last holder lets it go: a long text
// made once and handed on without a copy.
class File {
 public:
  explicit File(int fd) : fd_(fd) {}
  ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  int fd() const { return fd_; }
  // The text mapped read-only; nothing when that fails.
  std::shared_ptr<const View> view() const;

 private:
  int fd_;
};

// Fills one memory file; `seal` ends writing and hands the descriptor over.
class Writer {
 public:
  Writer();
  ~Writer();
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  bool ok() const { return fd_ >= 0; }
  // False (and the writer unusable) when the bytes could not all be written.
  bool append(std::string_view bytes);
  std::size_t size() const { return size_; }
  // The sealed descriptor, owned by the caller; -1 when anything failed.
  int seal();
  // The same as a shared file; nothing when anything failed.
  std::shared_ptr<const File> sealFile();

 private:
  int fd_ = -1;
  std::size_t size_ = 0;
};

// A sealed memory file mapped read-only.
class View {
 public:
  ~View();
  View(const View&) = delete;
  View& operator=(const View&) = delete;
  std::string_view text() const { return {data_, size_}; }

  // Takes the descriptor (closed in every case). Nothing when it is not a
  // regular file sealed against writing, growing and shrinking, or cannot be
  // mapped.
  static std::shared_ptr<const View> open(int fd);

 private:
  View(const char* data, std::size_t size) : data_(data), size_(size) {}
  const char* data_;
  std::size_t size_;
};

// A sealed file holding `text`, or -1.
int fromText(std::string_view text);

}  // namespace qvn::SealedText
