// The unit self-check's record list and the rendering helpers every group uses.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qvn::SelfTest {

struct Check {
  std::string group;
  std::string input;
  std::string expect;
  std::string actual;
  bool ok = false;
};

// Shared by the groups of one run.
struct Run {
  std::vector<Check> records;
  // The run's temporary folder for file-backed groups (made by its first writer).
  std::filesystem::path folder;

  void check(std::string_view group, std::string_view input, std::string_view expect, std::string_view actual);
};

// nil -> "ok"; else the text before the first ":" (the whole text without one).
std::string code(const std::optional<std::string>& error);
// Permission bits & 0777 in octal without a leading zero; "0" when unreadable.
std::string mode(const std::filesystem::path& item);
inline std::string allow(bool yes) { return yes ? "allow" : "deny"; }
inline std::string tf(bool b) { return b ? "true" : "false"; }
inline std::string orNil(const std::optional<std::string>& s) { return s ? *s : "nil"; }
std::string join(const std::vector<std::string>& parts, std::string_view sep);
// Bool list: each "true"/"false" joined with "/".
std::string tfList(const std::vector<bool>& values);

}  // namespace qvn::SelfTest
