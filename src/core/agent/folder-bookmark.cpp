/*
 * Turns a folder into a sealed byte record and such a record back into an open folder descriptor.
 * make finds the real path, opens it and encodes the numbers read from that descriptor. resolve
 * decodes the record and tries the given location, then the stored real path; both tries must pass
 * openSame. encode and decode have to keep the same field order and widths, and a failure at any
 * step gives nothing.
 */
#include "core/agent/folder-bookmark.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>

#include "base/digest.h"

namespace qvn::FolderBookmark {
namespace {

constexpr std::string_view magic = "QVNF";
constexpr unsigned char version = 1;
constexpr std::size_t digestSize = 64;  // SHA-256 in hex

// Lowest byte first, whatever the machine's order: 258 is written as 02 01 00 00.
void putU32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void putU64(std::string& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Takes fields off the front of `s`. Once a read runs short, `ok` stays false, so decode can read
// every field and check once at the end.
struct Reader {
  std::string_view s;
  bool ok = true;
  std::uint64_t num(int bytes) {
    if (s.size() < static_cast<std::size_t>(bytes)) {
      ok = false;
      return 0;
    }
    std::uint64_t v = 0;
    // The step through unsigned char keeps bytes from 0x80 up from being sign-extended over the
    // higher bits.
    for (int i = 0; i < bytes; ++i) v |= static_cast<std::uint64_t>(static_cast<unsigned char>(s[i])) << (8 * i);
    s.remove_prefix(static_cast<std::size_t>(bytes));
    return v;
  }
  std::string text() {
    const auto n = num(4);
    // The stored length is checked against what is left before anything is copied.
    if (!ok || s.size() < n) {
      ok = false;
      return {};
    }
    std::string out(s.substr(0, n));
    s.remove_prefix(n);
    return out;
  }
};

std::optional<std::string> realPath(const std::string& path) {
  char* r = ::realpath(path.c_str(), nullptr);
  if (!r) return std::nullopt;
  // realpath allocated the buffer, so it is copied and then freed here.
  std::string out(r);
  std::free(r);
  return out;
}

// The folder at a real path, held open, when it is the recorded one.
UniqueFd openSame(const std::string& real, const Record& rec) {
  // The numbers are compared on the open descriptor, not on the path, so the folder checked is the
  // very one handed back. O_NOFOLLOW refuses a link put at the last component since realpath ran.
  UniqueFd fd(::open(real.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st;
  if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_dev != rec.device || st.st_ino != rec.inode)
    return UniqueFd();
  return fd;
}

}  // namespace

std::string encode(const Record& r) {
  std::string out(magic);
  out.push_back(static_cast<char>(version));
  putU32(out, static_cast<std::uint32_t>(r.given.size()));
  out += r.given;
  putU32(out, static_cast<std::uint32_t>(r.real.size()));
  out += r.real;
  putU64(out, r.device);
  putU64(out, r.inode);
  // The digest covers all bytes before it, magic and version included.
  out += Digest::sha256Hex(out);
  return out;
}

std::optional<Record> decode(const std::string& bytes) {
  // At least 4 + 1 + 64 = 69 bytes, which keeps the subtraction below from wrapping.
  if (bytes.size() < magic.size() + 1 + digestSize || !std::string_view(bytes).starts_with(magic)) return std::nullopt;
  const std::string_view body = std::string_view(bytes).substr(0, bytes.size() - digestSize);
  if (Digest::sha256Hex(body) != std::string_view(bytes).substr(body.size())) return std::nullopt;
  Reader in{body.substr(magic.size())};
  if (in.num(1) != version) return std::nullopt;
  Record r;
  r.given = in.text();
  r.real = in.text();
  r.device = in.num(8);
  r.inode = in.num(8);
  // Bytes left over after the inode are refused as well, and the real path must be absolute.
  if (!in.ok || !in.s.empty() || r.real.empty() || r.real.front() != '/') return std::nullopt;
  return r;
}

std::optional<std::string> make(const std::string& location) {
  const auto real = realPath(location);
  if (!real) return std::nullopt;
  UniqueFd fd(::open(real->c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st;
  if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  return encode({location, *real, static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)});
}

std::optional<Resolved> resolve(const std::string& bytes) {
  const auto rec = decode(bytes);
  if (!rec) return std::nullopt;
  // Path and numbers must both agree: the same folder moved elsewhere, with `given` now leading to
  // its new place, is not accepted.
  if (const auto real = realPath(rec->given); real && *real == rec->real) {
    if (UniqueFd fd = openSame(*real, *rec)) return Resolved{rec->given, *real, false, std::move(fd)};
  }
  // The given location now leads elsewhere (or nowhere): the folder itself
  // may still be where it was.
  if (const auto real = realPath(rec->real); real && *real == rec->real) {
    if (UniqueFd fd = openSame(*real, *rec)) return Resolved{*real, *real, true, std::move(fd)};
  }
  return std::nullopt;
}

}  // namespace qvn::FolderBookmark
