#include "core/linux/desktop-entry.h"

namespace qvn::DesktopEntry {

std::string quotedProgram(std::string_view program) {
  // Inside double quotes the Exec field needs \ " ` $ escaped; the key file
  // layer then doubles every backslash, and % starts a field code.
  std::string quoted = "\"";
  for (char c : program) {
    if (c == '\\') {
      quoted += "\\\\\\\\";
      continue;
    }
    if (c == '"' || c == '`' || c == '$') quoted += "\\\\";
    if (c == '%') {
      quoted += "%%";
      continue;
    }
    quoted += c;
  }
  quoted += "\"";
  return quoted;
}

std::filesystem::path programPath() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : exe;
}

}  // namespace qvn::DesktopEntry
