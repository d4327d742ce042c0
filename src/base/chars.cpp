#include "base/chars.h"

#include <unicode/brkiter.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>

#include <algorithm>
#include <memory>

namespace qvn::Text {
namespace {

// Walks the clusters of the text; calls `stop(boundaryByte, clustersSoFar)`
// after each and ends when it answers true. Answers the cluster count walked.
template <typename Stop>
std::size_t walk(std::string_view text, Stop stop) {
  if (text.empty()) return 0;
  UErrorCode err = U_ZERO_ERROR;
  UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &err);
  std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), err));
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

}  // namespace qvn::Text

namespace qvn::Text {
namespace {

// Bytes at the end of what has arrived whose clusters are not yet counted:
// the character after a boundary must be whole before the boundary counts.
constexpr std::size_t cutMargin = 64;
constexpr std::size_t cutStep = 65536;

bool ascii(char c) { return static_cast<unsigned char>(c) < 0x80; }

}  // namespace

struct CharCut::Breaker {
  std::unique_ptr<icu::BreakIterator> it;
  UText* text = nullptr;
  ~Breaker() {
    if (text) utext_close(text);
  }
};

// Fewer bytes than `n` cannot hold more than `n` clusters: counting starts
// only past that.
CharCut::CharCut(std::size_t n, std::size_t expected)
    : n_(n), nextCount_(n + 1), breaker_(std::make_unique<Breaker>()) {
  // Four bytes a character is the most the cut needs unless clusters are long.
  kept_.reserve(std::min(expected, n * 4 + cutMargin + cutStep));
  UErrorCode err = U_ZERO_ERROR;
  breaker_->it.reset(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), err));
  if (U_FAILURE(err)) breaker_->it.reset();
}

CharCut::~CharCut() = default;

bool CharCut::add(std::string_view bytes) {
  if (found_) {
    more_ = more_ || !bytes.empty();
    return true;
  }
  kept_.append(bytes);
  if (kept_.size() >= nextCount_) count(false);
  return found_;
}

std::string CharCut::finish(bool& cut) {
  if (!found_ && kept_.size() > n_) count(true);
  cut = more_;
  return std::move(kept_);
}

// Counts clusters from the last boundary on. Between two ASCII bytes there is
// always a boundary, except inside CR LF; anything else goes to ICU, from a
// boundary, until the text is ASCII again. Without `atEnd`, only boundaries
// with a whole character after them count.
void CharCut::count(bool atEnd) {
  const std::size_t size = kept_.size();
  const std::size_t safe = atEnd ? size : (size > cutMargin ? size - cutMargin : 0);
  std::size_t pos = decided_;
  bool icuReady = false;
  auto cutAt = [&](std::size_t at) {
    found_ = true;
    more_ = at < size;
    kept_.resize(at);
  };
  if (n_ == 0) {
    cutAt(0);
    return;
  }
  while (pos < safe) {
    if (pos + 1 < size && ascii(kept_[pos]) && ascii(kept_[pos + 1])) {
      pos += kept_[pos] == '\r' && kept_[pos + 1] == '\n' ? 2 : 1;
      if (++counted_ == n_) return cutAt(pos);
      continue;
    }
    if (!breaker_->it) {  // cannot happen with a sane ICU: one cluster a byte
      ++pos;
      if (++counted_ == n_) return cutAt(pos);
      continue;
    }
    if (!icuReady) {
      UErrorCode err = U_ZERO_ERROR;
      breaker_->text = utext_openUTF8(breaker_->text, kept_.data(), static_cast<int64_t>(size), &err);
      breaker_->it->setText(breaker_->text, err);
      icuReady = true;
    }
    std::size_t at = pos;
    for (int32_t b = breaker_->it->following(static_cast<int32_t>(pos)); b != icu::BreakIterator::DONE;
         b = breaker_->it->next()) {
      const auto boundary = static_cast<std::size_t>(b);
      if (boundary > safe) break;
      at = boundary;
      if (++counted_ == n_) return cutAt(at);
      if (at + 1 < size && ascii(kept_[at]) && ascii(kept_[at + 1])) break;
    }
    if (at == pos) break;  // no whole cluster yet
    pos = at;
  }
  decided_ = pos;
  nextCount_ = size + std::max(size - decided_, cutStep);
}

}  // namespace qvn::Text
