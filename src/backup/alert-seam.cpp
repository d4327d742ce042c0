/*
 * Passes each call with its arguments unchanged to the Dialogs function of the same name and keeps
 * no state, so the recorded lines are those of Dialogs.
 */
#include "backup/alert-seam.h"

#include "rules/dialogs.h"

namespace qvn::BackupAlerts {

void notify(Shell& shell, const std::string& title, const std::string& text, bool warning) {
  Dialogs::notify(shell, title, text, warning);
}

void confirm(Shell& shell, const std::string& title, const std::string& text, const std::string& ok,
             const std::function<void()>& run) {
  Dialogs::confirm(shell, title, text, ok, run);
}

const std::vector<std::string>& log() { return Dialogs::log(); }

}  // namespace qvn::BackupAlerts
