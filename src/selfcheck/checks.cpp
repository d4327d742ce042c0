/*
 * Stores each comparison as text and renders values into the short strings the groups compare. A
 * mismatch only leaves ok false in its record, so the run goes on to the next check.
 */
#include "selfcheck/checks.h"

#include <sys/stat.h>

namespace qvn::SelfTest {

void Run::check(std::string_view group, std::string_view input, std::string_view expect, std::string_view actual) {
  records.push_back(
      Check{std::string(group), std::string(input), std::string(expect), std::string(actual), expect == actual});
}

// "RANGE: end too large" becomes "RANGE", so expectations do not depend on the wording.
std::string code(const std::optional<std::string>& error) {
  if (!error) return "ok";
  auto colon = error->find(':');
  return colon == std::string::npos ? *error : error->substr(0, colon);
}

std::string mode(const std::filesystem::path& item) {
  struct stat st {};
  if (::stat(item.c_str(), &st) != 0) return "0";
  // At most three octal digits remain after the mask, so eight bytes suffice.
  char buf[8];
  std::snprintf(buf, sizeof buf, "%o", static_cast<unsigned>(st.st_mode & 0777));
  return buf;
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

std::string tfList(const std::vector<bool>& values) {
  std::vector<std::string> parts;
  for (bool b : values) parts.push_back(tf(b));
  return join(parts, "/");
}

}  // namespace qvn::SelfTest
