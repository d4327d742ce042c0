/*
 * Unpacks a tar stream that arrives in slices of any size. feed appends to buf_, and run works
 * through it by state: entry data while remaining_ is above zero, then padding while pad_ is,
 * otherwise one header block, returning whenever too few bytes are buffered. header decides where
 * the data goes: to the file in out_, into meta_ as a long name, or nowhere. A refusal is thrown
 * as ZundaFail and leaves what was already written on disk.
 */
#include "core/voice/tar-writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/text.h"

namespace qvn {

namespace {

constexpr size_t kBlock = 512;
constexpr size_t kCompactAt = 1 << 20;

// Bytes up to the first NUL (all of them when none).
std::string field(const uint8_t* p, size_t width) {
  const auto* end = static_cast<const uint8_t*>(std::memchr(p, 0, width));
  return Text::repairUtf8(
      std::string_view(reinterpret_cast<const char*>(p), end ? static_cast<size_t>(end - p) : width));
}

[[noreturn]] void refuse(const char* why) { throw ZundaFail(why); }

void closeDescriptor(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

TarWriter::TarWriter(const std::string& root, UnpackLimits limits) : limits_(limits) {
  rootFd_ = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (rootFd_ < 0) refuse("destination folder");
}

TarWriter::~TarWriter() {
  closeDescriptor(out_);
  closeFolders(0);
  closeDescriptor(rootFd_);
}

// Blanks around the digits are dropped, then each digit multiplies the value by eight: "0000644"
// gives 6*64 + 4*8 + 4 = 420. A blank field gives -1.
int64_t TarWriter::octal(const uint8_t* p, size_t width) {
  std::string text = field(p, width);
  const auto blank = [](char c) { return c == ' ' || c == '\0'; };
  while (!text.empty() && blank(text.back())) text.pop_back();
  size_t i = 0;
  while (i < text.size() && blank(text[i])) ++i;
  if (i == text.size()) return -1;
  bool negative = false;
  if (text[i] == '+' || text[i] == '-') {
    negative = text[i] == '-';
    if (++i == text.size()) return -1;
  }
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c < '0' || c > '7') return -1;
    // Tested before the multiplication, so value * 8 + 7 still fits in int64_t.
    if (value > (INT64_MAX >> 3)) return -1;
    value = value * 8 + (c - '0');
  }
  return negative ? -value : value;
}

void TarWriter::feed(const uint8_t* data, size_t size) {
  streamBytes_ += static_cast<int64_t>(size);
  // Bytes after the end block are not held to the limit, because run just discards them.
  if (!finished_ && streamBytes_ > limits_.maxStreamBytes) refuse("archive too large");
  buf_.insert(buf_.end(), data, data + size);
  run();
  // Used bytes are erased only once more than 1 MiB has gathered, which saves moving the rest of
  // the buffer on every small feed.
  if (pos_ > kCompactAt) {
    buf_.erase(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(pos_));
    pos_ = 0;
  }
}

void TarWriter::run() {
  for (;;) {
    if (finished_) {
      pos_ = buf_.size();
      return;
    }
    const size_t avail = buf_.size() - pos_;
    if (remaining_ > 0) {
      if (avail == 0) return;
      const size_t n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(avail), remaining_));
      const uint8_t* p = buf_.data() + pos_;
      if (out_ >= 0) {
        size_t done = 0;
        while (done < n) {
          const ssize_t w = ::write(out_, p + done, n - done);
          if (w < 0 && errno == EINTR) continue;
          if (w <= 0) refuse("write");
          done += static_cast<size_t>(w);
        }
        written_ += static_cast<int64_t>(n);
        // The check follows the write, so the chunk that crosses the cap is already on disk when
        // this throws.
        if (written_ > limits_.maxBytes) refuse("size cap");
      } else if (collectName_) {
        meta_.append(reinterpret_cast<const char*>(p), n);
      }
      pos_ += n;
      remaining_ -= static_cast<int64_t>(n);
      if (remaining_ == 0) endEntry();
      continue;
    }
    if (pad_ > 0) {
      if (avail == 0) return;
      const size_t n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(avail), pad_));
      pos_ += n;
      pad_ -= static_cast<int64_t>(n);
      continue;
    }
    if (avail < kBlock) return;
    // The pointer stays valid through header, which does not change buf_.
    const uint8_t* block = buf_.data() + pos_;
    pos_ += kBlock;
    header(block);
  }
}

void TarWriter::header(const uint8_t* h) {
  // A single zero block ends the archive here; a second one is not waited for.
  if (std::all_of(h, h + kBlock, [](uint8_t b) { return b == 0; })) {
    finished_ = true;
    return;
  }
  if (++entries_ > limits_.maxEntries) refuse("too many entries");
  int64_t sum = 0;
  // The checksum covers the header with its own eight bytes, 148 to 155, counted as spaces (32).
  for (size_t i = 0; i < kBlock; ++i) sum += (i >= 148 && i < 156) ? 32 : h[i];
  if (octal(h + 148, 8) != sum) refuse("header checksum");

  std::string name = field(h, 100);
  const std::string magic = field(h + 257, 5);
  if (magic == "ustar") {
    const std::string prefix = field(h + 345, 155);
    // Prefix "a/b" with name "c.txt" gives "a/b/c.txt".
    if (!prefix.empty()) name = prefix + "/" + name;
  }
  if (longName_) {
    // A long name from an earlier entry wins over the header's own and is cleared, so it serves
    // one header only.
    name = std::move(*longName_);
    longName_.reset();
  }
  const int64_t size = octal(h + 124, 12);
  if (size < 0) refuse("entry size");
  remaining_ = size;
  // Data is padded to whole blocks: size 700 leaves 188 in its last block, so 324 bytes follow.
  // The outer remainder turns 512 into 0 for sizes such as 1024.
  pad_ = (static_cast<int64_t>(kBlock) - size % static_cast<int64_t>(kBlock)) % static_cast<int64_t>(kBlock);

  // Types without a branch below, links among them, create nothing; remaining_ and pad_ still
  // carry run past their data.
  const char type = static_cast<char>(h[156]);
  if (type == '5') {
    const auto pieces = safePieces(name);
    if (!pieces.empty()) openFolder(pieces, pieces.size());
  } else if (type == 'L') {
    if (size > limits_.maxLongName) refuse("long name too long");
    // The data of this entry is the name itself, gathered in memory, hence the size limit before
    // it.
    collectName_ = true;
    meta_.clear();
  } else if (type == '0' || type == '\0') {
    const auto pieces = safePieces(name);
    if (!pieces.empty()) {
      int dir = openFolder(pieces, pieces.size() - 1);
      const char* leaf = pieces.back().c_str();
      // Replace whatever is there (a link included) without following it. A
      // folder is never replaced, so the open folders stay the path's folders.
      if (::unlinkat(dir, leaf, 0) != 0 && errno != ENOENT) refuse("file place");
      out_ = ::openat(dir, leaf, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
      if (out_ < 0) refuse("file create");
    }
  }
  // An entry without data never reaches the data branch of run, so it has to be ended here.
  if (remaining_ == 0) endEntry();
}

void TarWriter::endEntry() {
  closeDescriptor(out_);
  if (collectName_) {
    const size_t nul = meta_.find('\0');
    const std::string raw = nul == std::string::npos ? meta_ : meta_.substr(0, nul);
    longName_ = Text::repairUtf8(raw);
    collectName_ = false;
    meta_.clear();
  }
}

// Empty steps and "." are dropped: "./a//b" gives "a" and "b", while "./" and "/" give no pieces.
// A ".." is refused wherever it stands, even in "a/../b".
std::vector<std::string> TarWriter::safePieces(const std::string& name) {
  std::vector<std::string> pieces;
  size_t start = 0;
  while (start <= name.size()) {
    size_t slash = name.find('/', start);
    if (slash == std::string::npos) slash = name.size();
    std::string piece = name.substr(start, slash - start);
    if (!piece.empty() && piece != ".") pieces.push_back(std::move(piece));
    start = slash + 1;
  }
  if (pieces.empty()) return pieces;
  if (name.front() == '/') refuse("absolute entry name");
  if (std::find(pieces.begin(), pieces.end(), "..") != pieces.end()) refuse("entry name climbs out");
  return pieces;
}

// After "a/b/c", a request for "a/d" keeps "a" open, closes "c" and "b", then opens "d" beneath
// "a".
int TarWriter::openFolder(const std::vector<std::string>& pieces, size_t count) {
  if (static_cast<int64_t>(count) > limits_.maxDepth) refuse("path too deep");
  size_t same = 0;
  while (same < count && same < folderNames_.size() && folderNames_[same] == pieces[same]) ++same;
  closeFolders(same);
  for (size_t i = same; i < count; ++i) {
    const int parent = i == 0 ? rootFd_ : folderFds_[i - 1];
    const char* piece = pieces[i].c_str();
    // An existing entry is accepted at this point, but the open that follows fails if it is a link
    // or a file.
    if (::mkdirat(parent, piece, 0755) != 0 && errno != EEXIST) refuse("folder create");
    const int next = ::openat(parent, piece, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) refuse("folder open");
    folderNames_.push_back(pieces[i]);
    folderFds_.push_back(next);
  }
  return count == 0 ? rootFd_ : folderFds_[count - 1];
}

void TarWriter::closeFolders(size_t keep) {
  while (folderFds_.size() > keep) {
    ::close(folderFds_.back());
    folderFds_.pop_back();
    folderNames_.pop_back();
  }
}

}  // namespace qvn
