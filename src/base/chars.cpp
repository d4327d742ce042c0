#include "base/chars.h"

#include <unicode/brkiter.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>

#include <algorithm>
#include <memory>

namespace qvn::Rules {
namespace {

// Walks the clusters of the text; calls `stop(boundaryByte, clustersSoFar)`
// after each and ends when it answers true. Answers the cluster count walked.
template <typename Stop>
std::size_t walk(std::string_view text, Stop stop) {
  if (text.empty()) return 0;
  UErrorCode err = U_ZERO_ERROR;
  UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &err);
  std::unique_ptr<icu::BreakIterator> it(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), err));
  if (U_FAILURE(err) || !it) {
    if (ut) utext_close(ut);
    return text.size();  // cannot happen with a sane ICU; bytes are an upper bound
  }
  it->setText(ut, err);
  std::size_t n = 0;
  it->first();
  for (int32_t b = it->next(); b != icu::BreakIterator::DONE; b = it->next()) {
    ++n;
    // UText over UTF-8 reports native (byte) indexes.
    if (stop(static_cast<std::size_t>(b), n)) break;
  }
  utext_close(ut);
  return n;
}

bool utf8Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::size_t charCount(std::string_view text) {
  return walk(text, [](std::size_t, std::size_t) { return false; });
}

std::string charPrefix(std::string_view text, std::size_t n) {
  if (n == 0) return {};
  std::size_t end = text.size();
  walk(text, [&](std::size_t byte, std::size_t count) {
    if (count == n) {
      end = byte;
      return true;
    }
    return false;
  });
  return std::string(text.substr(0, end));
}

std::string charPrefix(std::string_view text, std::size_t n, std::size_t maxBytes) {
  if (n == 0 || maxBytes == 0) return {};
  if (text.size() <= maxBytes) return charPrefix(text, n);
  // Whether a boundary lies at a byte depends on what comes before it and on
  // the code point that starts there; the view ends on a code point start
  // past that one, so the text beyond is never needed.
  std::size_t look = std::min(text.size(), maxBytes + 8);
  for (int back = 0; back < 3 && look < text.size() && utf8Continuation(text[look]); ++back) --look;
  std::size_t end = 0;
  walk(text.substr(0, look), [&](std::size_t byte, std::size_t count) {
    if (byte > maxBytes) return true;
    end = byte;
    return count == n;
  });
  if (end == 0) {
    end = maxBytes;
    for (int back = 0; back < 3 && end > 0 && utf8Continuation(text[end]); ++back) --end;
  }
  return std::string(text.substr(0, end));
}

}  // namespace qvn::Rules
