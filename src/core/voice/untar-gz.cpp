/*
 * Unpacks a gzipped tar: it steps over the gzip header by hand, inflates the raw data and feeds it
 * to a TarWriter. The outer loop reads slices of the file and the inner one drains each slice
 * through inflate, both ending once the writer has seen the tar end block. Success depends on that
 * block, and the failures detected here are thrown as ZundaFail.
 */
#include "core/voice/untar-gz.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <filesystem>
#include <vector>

#include "core/voice/tar-writer.h"

namespace qvn {

namespace {

constexpr size_t kSlice = 1 << 20;
constexpr size_t kOut = 65536;

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Reads up to n bytes; fewer only at the end of the file.
size_t readSome(int fd, uint8_t* p, size_t n) {
  size_t got = 0;
  while (got < n) {
    const ssize_t r = ::read(fd, p + got, n - got);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) throw ZundaFail("archive read");
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  return got;
}

struct Inflater {
  z_stream z{};
  Inflater() {
    // Negative window bits select raw deflate, because untarGz has already consumed the gzip
    // header.
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) throw ZundaFail("inflate init");
  }
  ~Inflater() { inflateEnd(&z); }
};

}  // namespace

void untarGz(const std::string& archive, const std::string& dest, UnpackLimits limits) {
  Fd in;
  in.fd = ::open(archive.c_str(), O_RDONLY | O_CLOEXEC);
  if (in.fd < 0) throw ZundaFail("archive open");
  struct stat st {};
  if (::fstat(in.fd, &st) != 0) throw ZundaFail("archive stat");
  // Anything but a regular file counts as size 0, so the loop below never runs and the call ends
  // in "no end block".
  const int64_t fileSize = S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : 0;

  uint8_t head[10];
  if (readSome(in.fd, head, 10) < 10 || head[0] != 0x1F || head[1] != 0x8B || head[2] != 8)
    throw ZundaFail("gzip header");
  const uint8_t flags = head[3];
  int64_t headerLen = 10;
  if (flags & 4) {
    uint8_t xlen[2];
    if (readSome(in.fd, xlen, 2) < 2) throw ZundaFail("gzip extra");
    // The length is little-endian: bytes 0x05 0x01 mean 261.
    const size_t n = xlen[0] | (static_cast<size_t>(xlen[1]) << 8);
    std::vector<uint8_t> skip(n);
    readSome(in.fd, skip.data(), n);
    headerLen += 2 + static_cast<int64_t>(n);
  }
  // Each of these two flags announces a zero-terminated string, skipped through its final zero
  // byte.
  for (const uint8_t bit : {uint8_t{8}, uint8_t{16}}) {
    if (!(flags & bit)) continue;
    uint8_t c = 1;
    while (readSome(in.fd, &c, 1) == 1) {
      ++headerLen;
      if (c == 0) break;
    }
  }
  if (flags & 2) {
    uint8_t crc[2];
    readSome(in.fd, crc, 2);
    headerLen += 2;
  }

  std::error_code ec;
  std::filesystem::create_directories(dest, ec);
  if (ec) throw ZundaFail("destination folder");
  // The writer opens dest as an existing folder, so it must be created first.
  TarWriter writer(dest, limits);
  Inflater inf;

  std::vector<uint8_t> slice(kSlice);
  std::vector<uint8_t> out(kOut);
  // The last 8 bytes are the gzip trailer, not deflate data: a 1000-byte file with a plain 10-byte
  // header leaves 982.
  int64_t left = fileSize - headerLen - 8;
  bool streamEnd = false;
  while (left > 0 && !streamEnd && !writer.finished()) {
    const size_t want = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(kSlice)));
    const size_t got = readSome(in.fd, slice.data(), want);
    if (got == 0) break;
    left -= static_cast<int64_t>(got);
    inf.z.next_in = slice.data();
    inf.z.avail_in = static_cast<uInt>(got);
    // Drain this slice; stop as soon as the tar end block has been seen.
    while (!streamEnd && !writer.finished()) {
      inf.z.next_out = out.data();
      inf.z.avail_out = static_cast<uInt>(out.size());
      const int rc = inflate(&inf.z, Z_NO_FLUSH);
      const size_t produced = out.size() - inf.z.avail_out;
      if (produced > 0) writer.feed(out.data(), produced);
      // Whatever follows the end block is never looked at, broken or not.
      if (writer.finished()) break;
      // Z_BUF_ERROR only says that no progress was possible, which the next slice can cure.
      if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) throw ZundaFail("inflate");
      if (rc == Z_STREAM_END) streamEnd = true;
      // Used-up input alone is no reason to stop, since inflate may still hold output that did not
      // fit in the buffer.
      if (produced == 0 && (rc == Z_BUF_ERROR || inf.z.avail_in == 0)) break;
    }
  }
  if (!writer.finished()) throw ZundaFail("no end block");
}

}  // namespace qvn
