// The application's plain alerts: a notice with "OK" and a confirmation
// with an action button and "やめる". They go through one sink: the desktop's
// own alerts, or a recorder in builds that must never wait on a window.
#pragma once

#include <functional>
#include <memory>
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

// Where the alerts go. The base class shows them on the desktop.
class AlertSink {
 public:
  virtual ~AlertSink() = default;
  virtual void notice(Shell& shell, const std::string& title, const std::string& message, bool warning);
  // True when the first button was chosen.
  virtual bool confirm(Shell& shell, const std::string& title, const std::string& message, const std::string& ok);
};

// Records each notice as a line and a self-check event instead of showing it;
// confirmations are still asked on the desktop.
class RecordingSink : public AlertSink {
 public:
  void notice(Shell& shell, const std::string& title, const std::string& message, bool warning) override;
};

void setSink(std::unique_ptr<AlertSink> sink);

// Adds a line to the record that log() gives.
void record(const std::string& line);

// One line per recorded alert; empty while the desktop shows them.
const std::vector<std::string>& log();

}  // namespace Dialogs
}  // namespace qvn
