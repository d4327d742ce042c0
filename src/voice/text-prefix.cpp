/*
 * Cuts UTF-8 text at a grapheme boundary by walking ICU's character break iterator over a UTF-16
 * copy.
 */
#include "voice/text-prefix.h"

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <memory>

namespace qvn {

std::string firstCharacters(std::string_view text, size_t n) {
  const icu::UnicodeString u =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status) || !it) return std::string(text);
  it->setText(u);
  int32_t end = it->first();
  for (size_t i = 0; i < n; ++i) {
    const int32_t b = it->next();
    // Text with fewer than n clusters comes back whole: "ab" with n = 3 reaches DONE at the third
    // next().
    if (b == icu::BreakIterator::DONE) return std::string(text);
    end = b;
  }
  std::string out;
  u.tempSubString(0, end).toUTF8String(out);
  return out;
}

}  // namespace qvn
