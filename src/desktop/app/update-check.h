// The update check of the running application: the menu's check and the
// silent one at start-up. It reads the feed and points the user to the new
// version's page; it never downloads or runs anything.
#pragma once

#include <functional>
#include <string>

namespace qvn::UpdateCheck {

// Opens the new version's page in the user's browser; a browser that did not
// open it adds no second alert.
using OpenPage = std::function<void(const std::string& url)>;

// Whether this build checks at all: a feed address and key that pass the
// rules, and never in a scripted self-check build.
bool available();

// Once at start-up: a check that speaks only when a newer version is out.
void start(OpenPage openPage);

// The menu's check: it always ends in a notice.
void check(OpenPage openPage);

}  // namespace qvn::UpdateCheck
