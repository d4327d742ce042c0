// The desktop presence: status-bar item and tray menu, the day's progress
// in the tray, tooltip and launcher badge, the once-a-minute tick and the
// study reminder, notifications and weekly reminders, menu dispatch, the
// global hotkey, mini mode and start at login.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/presence/reminder.h"
#include "core/presence/study-notice.h"
#include "core/rules/settings.h"

namespace qvn {

class Shell;
class StatusNotifier;
class LauncherEntry;
class NotificationCenter;

class Resident {
 public:
  explicit Resident(Shell& shell);
  ~Resident();
  Resident(const Resident&) = delete;
  Resident& operator=(const Resident&) = delete;

  void start();
  void stop();
  void updateStatusUI();
  void toggleMain();
  void tick();

  // ---- menus
  // Items for the main menu (menuIDs true) and the tray (false).
  GMenuItem* makeRemindMenu(bool menuIDs);
  GMenuItem* makeAutostartItem(bool menuIDs);
  GMenuItem* makeMiniItem(bool menuIDs);
  void menuAction(const std::string& id);

  // ---- reminder
  void setReminder(std::int64_t hours);
  const Settings& settings() const { return settings_; }

  // ---- notifications
  void requestAuthorization(std::function<void(bool)> done);
  void authorizationStatus(std::function<void(std::string)> done);
  void post(const std::string& text, std::function<void(bool)> done);
  // Runs `operation` after every change queued before it has finished; the
  // operation calls its argument when it is done.
  void enqueueNotificationChange(std::function<void(std::function<void()> done)> operation);
  void notificationStatus(std::function<void(nlohmann::json)> done);
  void cancelBreak(std::function<void()> done);
  // done(granted) or done(nothing, error).
  void syncReminders(std::vector<NoticeRequest> requests,
                     std::function<void(std::optional<bool>, std::optional<std::string>)> done);
  bool openNotificationSettings();
  struct TestResult {
    std::string before, after;
    bool shown = false;
  };
  void sendTestNotification(std::function<void(TestResult)> done);
  const std::vector<std::string>& notificationLog() const { return notificationLog_; }

  // ---- mini mode, start at login, hotkey
  void toggleMini();
  bool miniOn() const { return miniRestore_.has_value(); }
  // 3 while the window floats above others in mini mode, else 0.
  int windowLevel() const { return miniOn() ? 3 : 0; }
  void toggleAutostart();
  std::optional<std::string> setAutostart(bool on);
  bool autostartEnabled() const;
  void syncAutostartChecks();
  static std::string autostartStatusName();
  bool hotkeyRegistered() const { return hotkeyRegistered_; }
  void fireHotkeyForTest();
  // Registers the hotkey of the settings (again); the start does it once.
  void registerHotkey();

  // ---- what the scripted self-check reads
  std::vector<std::string> trayMenuTitles() const;
  std::string statusLineText() const { return statusLine_; }
  std::string statusButtonTitle() const;
  bool hasStatusItem() const;
  std::optional<std::string> dockBadge() const;
  // Delivers the weekly reminders due at `atMs` as the schedule's timer would then.
  void fireScheduledForTest(std::uint64_t atMs);
  // Makes every click on the status item open the tray menu.
  void attachTrayMenuForInspection();
  // Clicks a tray item by its identifier, as the status-bar host would.
  void clickTrayForTest(const std::string& id) { menuAction(id); }

 private:
  void buildTray();
  void refreshChecks();
  void installActions();
  void onNoticeClicked(const NoticeRequest& request);
  void runNextChange();
  bool windowInFront() const;
  static gboolean onTick(gpointer self);

  Shell& shell_;
  Settings settings_;
  std::string statusLine_;
  std::unique_ptr<StatusNotifier> statusItem_;
  std::unique_ptr<LauncherEntry> badge_;
  std::unique_ptr<NotificationCenter> center_;
  GMenu* trayMenu_ = nullptr;
  GMenu* statusSection_ = nullptr;
  bool hasIcon_ = false;
  guint timer_ = 0;
  Reminder::TickState reminder_;
  std::deque<std::function<void(std::function<void()>)>> changes_;
  bool changeRunning_ = false;
  std::optional<std::pair<int, int>> miniRestore_;
  std::function<void()> onPress_;
  std::vector<std::string> notificationLog_;
  bool hotkeyRegistered_ = false;
  bool started_ = false;
  // Callbacks that may outlive the Resident hold this weakly.
  std::shared_ptr<Resident*> self_;
};

}  // namespace qvn
