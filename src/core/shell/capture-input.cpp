#include "core/shell/capture-input.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/chars.h"
#include "base/text.h"
#include "core/shell/capture.h"

namespace qvn::CaptureInput {
namespace {

constexpr std::size_t kChunk = 64 * 1024;

// Bytes at the end that begin a UTF-8 sequence the chunk cut off.
std::size_t cutTail(const std::string& bytes) {
  std::size_t n = bytes.size();
  for (std::size_t back = 1; back <= 3 && back <= n; ++back) {
    unsigned char c = static_cast<unsigned char>(bytes[n - back]);
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    std::size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    return len > back ? back : 0;
  }
  return 0;
}

// The text without white space at its start (its end is kept).
std::string trimStart(std::string_view text) {
  std::string t = Text::trim(std::string(text) + "x");
  t.pop_back();
  return t;
}

bool blank(std::string_view text) { return Text::trim(text).empty(); }

// One read; false at the end of the stream or on an error.
bool readChunk(int fd, std::string& carry, std::string& out) {
  char buf[kChunk];
  ssize_t n;
  do {
    n = ::read(fd, buf, sizeof buf);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) {
    out = Text::repairUtf8(carry);
    carry.clear();
    return false;
  }
  carry.append(buf, static_cast<std::size_t>(n));
  std::size_t keep = cutTail(carry);
  out = Text::repairUtf8(std::string_view(carry).substr(0, carry.size() - keep));
  carry.erase(0, carry.size() - keep);
  return true;
}

// Whether the text in hand surely reaches past the cut: more bytes than the
// byte bound (and the code point after it), or more than maxChars characters.
// Characters are counted again only once the text has doubled since the last
// count, so all the counting together costs about twice the text.
class CutSeen {
 public:
  bool operator()(const std::string& text) {
    if (text.size() > Capture::maxBytes + 8) return true;
    if (text.size() <= Capture::maxChars || text.size() < 2 * counted_) return false;
    counted_ = text.size();
    // The last cluster may still grow; any before it are whole.
    return Text::charCount(text) > Capture::maxChars;
  }

 private:
  std::size_t counted_ = 0;
};

}  // namespace

std::string read(int fd) {
  std::string text, carry, chunk;
  bool more = true;
  // White space at the start is dropped as it comes, never held.
  while (more && text.empty()) {
    more = readChunk(fd, carry, chunk);
    text = trimStart(chunk);
  }
  CutSeen cutSeen;
  while (more && !cutSeen(text)) {
    more = readChunk(fd, carry, chunk);
    text += chunk;
  }
  if (!more) return Capture::clean(text);
  std::string kept = Text::charPrefix(text, Capture::maxChars, Capture::maxBytes);
  bool after = !blank(std::string_view(text).substr(kept.size()));
  text.clear();
  // Only white space so far beyond the cut: it decides whether the kept
  // text ends in white space of its own.
  while (!after && more) {
    more = readChunk(fd, carry, chunk);
    after = !blank(chunk);
  }
  return after ? kept : Text::trim(kept);
}

bool piped(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  return S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) || S_ISREG(st.st_mode);
}

}  // namespace qvn::CaptureInput
