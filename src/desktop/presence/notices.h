// Notices: the permission, immediate notices, the weekly reminders the page
// schedules, the serial chain of notification changes and clicks on notices.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/main-hop.h"
#include "core/presence/study-notice.h"

namespace qvn {

class MainView;
class NotificationCenter;

class Notices {
 public:
  // What a click on a notice does beside the page: the main window brought
  // forward, the main view sent to a path of the origin.
  struct Hooks {
    std::function<void()> show;
    std::function<void(std::string_view path)> navigate;
  };

  // A clicked notice reads and drives `view`.
  Notices(const MainView& view, Hooks hooks);
  ~Notices();
  Notices(const Notices&) = delete;
  Notices& operator=(const Notices&) = delete;

  // Connects to the notification server and starts the weekly schedule.
  void start();

  void requestAuthorization(std::function<void(bool)> done);
  void authorizationStatus(std::function<void(std::string)> done);
  void post(const std::string& text, std::function<void(bool)> done);
  // Runs `operation` after every change queued before it has finished; the
  // operation calls its argument when it is done.
  void enqueueChange(std::function<void(std::function<void()> done)> operation);
  void status(std::function<void(nlohmann::json)> done);
  void cancelBreak(std::function<void()> done);
  // done(granted) or done(nothing, error).
  void syncReminders(std::vector<NoticeRequest> requests,
                     std::function<void(std::optional<bool>, std::optional<std::string>)> done);
  bool openSettings();

  struct TestResult {
    std::string before, after;
    bool shown = false;
  };
  void sendTest(std::function<void(TestResult)> done);
  // One line per test notice: its status before and after, and whether it showed.
  const std::vector<std::string>& log() const { return log_; }

  // The notification server's client; null before start().
  NotificationCenter* center() { return center_.get(); }

 private:
  void onClicked(const NoticeRequest& request);
  void runNextChange();

  const MainView& view_;
  Hooks hooks_;
  std::unique_ptr<NotificationCenter> center_;
  std::deque<std::function<void(std::function<void()>)>> changes_;
  bool changeRunning_ = false;
  std::vector<std::string> log_;
  // Callbacks that may outlive the notices hold this weakly.
  Lifetime<Notices> life_;
};

}  // namespace qvn
