/*
 * Checks that only a plain panel name after the gnome-control-center prefix is accepted, and that
 * other addresses are neither parsed nor opened.
 */
#include <gtest/gtest.h>

#include "core/linux/settings-panel.h"

namespace qvn {

TEST(SettingsPanel, OnlyPlainPanelNamesPass) {
  EXPECT_EQ(LinuxSettings::panelOf("gnome-control-center:microphone"), std::optional<std::string>("microphone"));
  EXPECT_EQ(LinuxSettings::panelOf("gnome-control-center:notifications"), std::optional<std::string>("notifications"));
  // A name starting with a dash could be taken for an option, so the prefix alone is not enough.
  for (const char* bad : {"", "gnome-control-center:", "gnome-control-center:--help", "gnome-control-center:a b",
                          "gnome-control-center:../x", "x-apple.systempreferences:foo", "https://example.com"})
    EXPECT_FALSE(LinuxSettings::panelOf(bad)) << bad;
  EXPECT_FALSE(LinuxSettings::open("https://example.com"));
}

}  // namespace qvn
