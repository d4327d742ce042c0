// The desktop presence: one object per run that the menus, the bridge and the
// application talk to. The work is done by its parts: the status item, the
// reminder clock, the notices, the hotkey binding, mini mode and the
// autostart switch; the Resident ties them to the application and dispatches
// every identified menu item.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/main-hop.h"
#include "core/bridge/status.h"
#include "core/presence/study-notice.h"
#include "core/settings/settings.h"
#include "desktop/presence/hotkey-binding.h"
#include "desktop/presence/mini-mode.h"
#include "desktop/presence/notices.h"
#include "desktop/presence/reminder-clock.h"
#include "desktop/presence/status-item.h"

namespace qvn {

class DataService;
class MainView;

class Resident {
 public:
  // What the presence asks of the application: the main window and the
  // shell's operations on it, the page's status, and the sign-in's queue
  // pruned on every tick.
  struct Hooks {
    std::function<GtkWindow*()> window;
    // `time`: the X time of the user's action, 0 when unknown.
    std::function<void(std::uint32_t time)> show;
    std::function<void()> hide;
    std::function<void(bool present)> statusAreaChanged;
    std::function<void(std::string_view path)> navigate;
    std::function<void()> openCurrentInBrowser;
    std::function<const Status&()> status;
    std::function<void()> pruneAuthQueue;
  };

  // `data` outlives the presence: its data menu and backup checks are ours.
  Resident(GtkApplication* app, MainView& view, DataService& data, Hooks hooks);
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

  GtkApplication* app_;
  MainView& view_;
  DataService& data_;
  Hooks hooks_;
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
