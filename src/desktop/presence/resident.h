// The desktop presence: one object per run that the menus, the bridge and the
// application talk to. The work is done by its parts: the status item, the
// reminder clock, the notices, the hotkey binding, mini mode and the
// autostart switch; the Resident ties them to the shell and dispatches every
// identified menu item.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "base/main-hop.h"
#include "core/presence/study-notice.h"
#include "core/settings/settings.h"
#include "desktop/presence/hotkey-binding.h"
#include "desktop/presence/mini-mode.h"
#include "desktop/presence/notices.h"
#include "desktop/presence/reminder-clock.h"
#include "desktop/presence/status-item.h"

namespace qvn {

class Shell;

class Resident {
 public:
  explicit Resident(Shell& shell);
  ~Resident();
  Resident(const Resident&) = delete;
  Resident& operator=(const Resident&) = delete;

  void start();
  void stop();
  void updateStatusUI();
  // Hides the window when it is in front, else shows it; a hotkey press
  // tells where the keyboard focus was when the key went down.
  void toggleMain(const X11Hotkey::Press* press = nullptr);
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
  void requestAuthorization(std::function<void(bool)> done) { notices_.requestAuthorization(std::move(done)); }
  void authorizationStatus(std::function<void(std::string)> done) { notices_.authorizationStatus(std::move(done)); }
  void post(const std::string& text, std::function<void(bool)> done) { notices_.post(text, std::move(done)); }
  void enqueueNotificationChange(std::function<void(std::function<void()> done)> operation) {
    notices_.enqueueChange(std::move(operation));
  }
  void notificationStatus(std::function<void(nlohmann::json)> done) { notices_.status(std::move(done)); }
  void cancelBreak(std::function<void()> done) { notices_.cancelBreak(std::move(done)); }
  void syncReminders(std::vector<NoticeRequest> requests,
                     std::function<void(std::optional<bool>, std::optional<std::string>)> done) {
    notices_.syncReminders(std::move(requests), std::move(done));
  }
  bool openNotificationSettings() { return notices_.openSettings(); }
  void sendTestNotification(std::function<void(Notices::TestResult)> done) { notices_.sendTest(std::move(done)); }

  // ---- mini mode, start at login, hotkey
  void toggleMini();
  bool miniOn() const { return mini_.on(); }
  int windowLevel() const { return mini_.windowLevel(); }
  void toggleAutostart();
  std::optional<std::string> setAutostart(bool on);
  bool autostartEnabled() const;
  void syncAutostartChecks();
  bool hotkeyRegistered() const { return hotkey_.registered(); }
  // Registers the hotkey of the settings (again); the start does it once.
  void registerHotkey();

  // ---- the parts, for whoever inspects them
  const StatusItem& statusItem() const { return statusItem_; }
  Notices& notices() { return notices_; }
  HotkeyBinding& hotkey() { return hotkey_; }

 private:
  void refreshChecks();
  bool windowInFront(const X11Hotkey::Press* press = nullptr) const;
  void begin();

  Shell& shell_;
  Settings settings_;
  StatusItem statusItem_;
  ReminderClock clock_;
  Notices notices_;
  HotkeyBinding hotkey_;
  MiniMode mini_;
  bool started_ = false;
  bool stopped_ = false;
  Lifetime<Resident> life_{this};
};

}  // namespace qvn
