// User-perceived characters (grapheme clusters) of UTF-8 text.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace qvn::Text {

// Number of grapheme clusters; invalid UTF-8 sequences count one each.
std::size_t charCount(std::string_view text);

// The first `n` grapheme clusters (the whole text when it has fewer), never
// splitting a character.
std::string charPrefix(std::string_view text, std::size_t n);

// The first `n` grapheme clusters that fit in `maxBytes` bytes. Only the
// first `maxBytes` bytes (and one code point after them) are looked at, so a
// text of any length costs that much. A first cluster longer than `maxBytes`
// on its own is cut at the last code point boundary that fits.
std::string charPrefix(std::string_view text, std::size_t n, std::size_t maxBytes);

// The first `n` grapheme clusters of bytes that arrive in pieces, found in one
// pass that ends at the cut and keeps nothing after it. Invalid UTF-8 counts
// one cluster per maximal ill-formed subpart, as `Text::repairUtf8` replaces
// it, so repairing the head gives the first `n` clusters of the repaired whole.
class CharCut {
 public:
  // `expected`: how many bytes are likely to come, to size the buffer once.
  CharCut(std::size_t n, std::size_t expected);
  ~CharCut();
  CharCut(const CharCut&) = delete;
  CharCut& operator=(const CharCut&) = delete;

  // Adds the next bytes. True once the cut is known: bytes added after that
  // are only noted.
  bool add(std::string_view bytes);
  // Ends the text: its first `n` clusters, and in `cut` whether anything
  // followed them.
  std::string finish(bool& cut);

 private:
  void count(bool atEnd);

  std::size_t n_;
  std::string kept_;
  std::size_t decided_ = 0;  // a boundary: the clusters before it are counted
  std::size_t counted_ = 0;
  std::size_t nextCount_ = 0;  // the size at which counting goes on
  bool found_ = false;
  bool more_ = false;  // bytes came after the cut
  struct Breaker;
  std::unique_ptr<Breaker> breaker_;
};

}  // namespace qvn::Text
