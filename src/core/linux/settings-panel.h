// Opens a panel of the desktop's settings program.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qvn::LinuxSettings {

// "gnome-control-center:<panel>" links name a GNOME Settings panel.
inline constexpr std::string_view linkScheme = "gnome-control-center:";

// The panel named by a settings link, or nothing for any other text.
std::optional<std::string> panelOf(std::string_view link);

// Starts the settings program on the link's panel; false when the link is
// not a settings link, no settings program is installed or it cannot start.
bool open(std::string_view link);

}  // namespace qvn::LinuxSettings
