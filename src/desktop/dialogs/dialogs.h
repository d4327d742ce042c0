// The application's plain alerts: a notice with "OK" and a confirmation
// with an action button and "やめる". Builds that record alerts install a
// sink, so a scripted run never waits on a window.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace qvn {

namespace Dialogs {

// Take the alerts in place of the screen: a notice is handed over, a
// confirmation gets the sink's answer (true: the action runs).
using NoticeSink = std::function<void(const std::string& title, const std::string& message)>;
using ConfirmSink = std::function<bool(const std::string& title)>;
void takeNotices(NoticeSink sink);
void answerConfirmations(ConfirmSink sink);

// Queued behind the current work of the main loop, then shown as an
// application-modal alert brought to the front; the caller never waits.
void notify(const std::string& title, const std::string& message, bool warning);

// The same as an informational notice, but neither raised nor focused: the
// program is not activated for it.
void inform(const std::string& title, const std::string& message);

// Modal, waits for the answer; `run` only when the first button is chosen.
void confirm(const std::string& title, const std::string& message, const std::string& ok,
             const std::function<void()>& run);

// Adds a choice's buttons, given action first, in GNOME's order: the action
// on the right, the others to its left; the action is the default button.
void addButtons(GtkDialog* dialog, const std::vector<std::pair<std::string, int>>& actionFirst);

}  // namespace Dialogs
}  // namespace qvn
