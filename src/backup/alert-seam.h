// Notices and confirmations of the data actions, recorded instead of shown
// in the self-check builds so that a scripted run never waits on a window.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace qvn {

class Shell;

namespace BackupAlerts {

// Queued: shown after the current work, never inside a command.
void notify(Shell& shell, const std::string& title, const std::string& text, bool warning);
// Modal; `run` only when the first button is chosen.
void confirm(Shell& shell, const std::string& title, const std::string& text, const std::string& ok,
             const std::function<void()>& run);
// Lines recorded in the self-check builds.
const std::vector<std::string>& log();

}  // namespace BackupAlerts
}  // namespace qvn
