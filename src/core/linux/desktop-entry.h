// Pieces of the desktop entries we write ourselves.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace qvn::DesktopEntry {

// The program as the first word of an Exec value, quoted as desktop entries
// require and escaped for the key file layer around it.
std::string quotedProgram(std::string_view program);

// The running program ("" when it cannot be read).
std::filesystem::path programPath();

}  // namespace qvn::DesktopEntry
