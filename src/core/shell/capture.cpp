/*
 * Holds at most one cleaned text between receive, which reports its length in characters, and
 * take, which empties the slot.
 */
#include "core/shell/capture.h"

#include "base/chars.h"
#include "base/text.h"

namespace qvn {

std::string Capture::clean(std::string_view text) { return Text::charPrefix(Text::trim(text), maxChars, maxBytes); }

void Capture::receive(std::string_view text) {
  std::string t = clean(text);
  if (t.empty()) return;
  std::size_t chars = Text::charCount(t);
  pending_ = std::move(t);
  if (arrived_) arrived_(chars);
}

std::optional<std::string> Capture::take() {
  auto t = std::move(pending_);
  // A moved-from optional still holds a value, so without the reset a second take would answer a
  // string instead of nothing.
  pending_.reset();
  return t;
}

}  // namespace qvn
