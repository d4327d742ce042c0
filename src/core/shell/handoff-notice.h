// What the user is told when something they chose could not be handed to
// the desktop: no default application for an address, no file manager, no
// settings program. The page, when it asked, learns of it its own way.
#pragma once

#include <string>

namespace qvn::HandoffNotice {

struct Notice {
  std::string title, message;
};

// An http(s) or mailto address that no default application took.
Notice outside(const std::string& address);
// The sign-in page could not open in the browser.
Notice signInBrowser();
// The callback scheme could not be handed to this program.
Notice signInScheme();
// A folder or file to show with no file manager to show it; `what` names it
// ("バックアップの保存先", "ログイン診断の記録").
Notice reveal(const std::string& what, const std::string& path);
// A privacy panel with no settings program to open it.
Notice settings();

}  // namespace qvn::HandoffNotice
