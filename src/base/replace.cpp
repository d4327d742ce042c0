/*
 * Replaces text in place, going on behind each insertion, so "a" to "aa" ends.
 */
#include "base/replace.h"

namespace qvn::Rules {

void replaceAll(std::string& s, std::string_view from, std::string_view to) {
  if (from.empty()) return;
  for (std::size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size())
    s.replace(at, from.size(), to);
}

}  // namespace qvn::Rules
