// The application's plain alerts: a notice with "OK" and a confirmation
// with an action button and "やめる". The self-check builds record them
// instead of showing them, so a scripted run never waits on a window.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace qvn {

class Shell;

namespace Dialogs {

// Queued behind the current work of the main loop, then shown as an
// application-modal alert brought to the front; the caller never waits.
void notify(Shell& shell, const std::string& title, const std::string& message, bool warning);

// Modal, waits for the answer; `run` only when the first button is chosen.
void confirm(Shell& shell, const std::string& title, const std::string& message, const std::string& ok,
             const std::function<void()>& run);

// One line per recorded notice (QA log builds) and confirmation (scripted
// self-check builds); empty in a release build.
const std::vector<std::string>& log();

}  // namespace Dialogs
}  // namespace qvn
