// The update check of the running application: the menu's check and the
// silent one at start-up. It reads the feed and points the user to the new
// version's page; it never downloads or runs anything.
#pragma once

namespace qvn {

class Shell;

namespace UpdateCheck {

// Whether this build checks at all: a feed address and key that pass the
// rules, and never in a scripted self-check build.
bool available();

// Once at start-up: a check that speaks only when a newer version is out.
void start(Shell& shell);

// The menu's check: it always ends in a notice.
void check(Shell& shell);

}  // namespace UpdateCheck
}  // namespace qvn
