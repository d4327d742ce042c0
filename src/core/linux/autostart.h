// Start at login through an XDG autostart entry
// ($XDG_CONFIG_HOME/autostart/<bundle id>.desktop) that launches the
// application with "--hidden".
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qvn::Autostart {

// "notRegistered", "enabled" or "notFound" (the program's own path is unknown).
std::string status(const std::filesystem::path& entry, const std::filesystem::path& program);
// Writes or removes the entry; the error's description on failure.
std::optional<std::string> enable(const std::filesystem::path& entry, const std::filesystem::path& program,
                                  const std::string& iconName);
std::optional<std::string> disable(const std::filesystem::path& entry);

// The entry's text.
std::string entryText(const std::filesystem::path& program, const std::string& iconName);
// The Exec value: the program quoted as desktop entries require, then "--hidden".
std::string execLine(std::string_view program);

// The entry of this application and the running program.
std::filesystem::path entryPath();
std::filesystem::path programPath();

}  // namespace qvn::Autostart
