#include "base/chars.h"

#include <unicode/brkiter.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>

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

}  // namespace qvn::Rules
