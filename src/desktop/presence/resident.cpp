/*
 * Ties the presence parts to the application through the hooks. The constructor loads the settings
 * and installs the menu actions; start() defers begin() to the main loop, which brings up the
 * notices, the status item, the hotkey and the clock in that order. From then on each clock tick
 * redraws the status and may post a reminder, while menu clicks and hotkey presses come back
 * through callbacks. A changed switch ends in refreshChecks(), which keeps the main menu and the
 * tray in step.
 */
#include "desktop/presence/resident.h"

#include <iostream>

#include "base/config.h"
#include "base/dates.h"
#include "desktop/backup/data-service.h"
#include "desktop/presence/autostart-switch.h"
#include "desktop/presence/check-actions.h"
#include "desktop/presence/presence-items.h"
#include "desktop/shell/qa-log.h"

namespace qvn {
namespace {

std::filesystem::path settingsFile() { return Config::dataDir() / "settings.json"; }

}  // namespace

Resident::Resident(GtkApplication* app, MainView& view, DataService& data, Hooks hooks)
    : app_(app),
      view_(view),
      data_(data),
      hooks_(std::move(hooks)),
      settings_(Settings::load(settingsFile())),
      notices_(view, {[this] { hooks_.show(0); }, [this](std::string_view path) { hooks_.navigate(path); }}) {
  // Mini mode is passed as false because a new object has not toggled it yet.
  CheckActions::install(app_, {settings_.reminderHours, autostartEnabled(), false},
                        [this](const std::string& id) { menuAction(id); });
}

Resident::~Resident() { stop(); }

// Works once per object: started_ is never cleared, so later calls return at once.
void Resident::start() {
  if (started_) return;
  started_ = true;
  // The status item, the hotkey and the clock come on the next turn of the
  // main loop: the main window's map request reaches the display first.
  toMain(life_.watch().guard([](Resident& self) { self.begin(); }), G_PRIORITY_HIGH_IDLE);
}

void Resident::begin() {
  // stop() may have run between start() and this turn of the loop; nothing must be brought up
  // after it.
  if (stopped_) return;
  notices_.start();
  // Answers the tray's check marks from live state. With reminderHours at 3, "remind-3" gives true
  // and "remind-0" false; an item such as "quit" gives nothing and so has no mark.
  auto checked = [this](const std::string& id) -> std::optional<bool> {
    for (std::int64_t h : {0, 1, 3})
      if (id == "remind-" + std::to_string(h)) return settings_.reminderHours == h;
    if (id == "autostart") return autostartEnabled();
    if (id == "mini") return miniOn();
    return std::nullopt;
  };
  // Without a status area the window must stay reachable: the shell minimises instead of hiding.
  statusItem_.start({makeRemindMenu(false), makeAutostartItem(false), makeMiniItem(false), data_.makeDataMenu()},
                    {checked, [this](const std::string& id) { menuAction(id); }, [this] { toggleMain(); },
                     [this] { syncAutostartChecks(); }, [this](bool present) { hooks_.statusAreaChanged(present); }});
  // Needs the status item started above: it replaces the placeholder line at once instead of at
  // the first tick.
  updateStatusUI();
  registerHotkey();
  clock_.start(static_cast<unsigned>(Config::remindTick), [this] { tick(); });
}

// Final, since stopped_ is never cleared. The destructor calls it too, so it may run twice and its
// steps must bear that.
void Resident::stop() {
  stopped_ = true;
  hotkey_.unbind();
  clock_.stop();
}

void Resident::updateStatusUI() {
  const Status& status = hooks_.status();
  // One day and one time serve both calls below, so that the line and the remaining count describe
  // the same moment.
  std::string day = Status::today();
  std::uint64_t now = Dates::nowMs();
  statusItem_.draw(status.line(day, now), status.remaining(day, now));
}

bool Resident::windowInFront(const X11Hotkey::Press* press) const {
  GtkWindow* w = hooks_.window();
  if (!w || !gtk_widget_get_visible(GTK_WIDGET(w))) return false;
  // During a hotkey's grab GTK counts the window inactive; the X server's
  // focus at the press says whether it was in front.
  if (press)
    if (auto within = X11Hotkey::focusWithin(*press, gtk_widget_get_window(GTK_WIDGET(w)))) return *within;
  // Reached without a press, or when the focus at the press could not be told.
  return gtk_window_is_active(w);
}

void Resident::toggleMain(const X11Hotkey::Press* press) {
  // The press time goes along to show(), as the X time of the user's action; other callers have
  // none and pass 0.
  if (windowInFront(press)) hooks_.hide();
  else hooks_.show(press ? press->time : 0);
}

void Resident::tick() {
  updateStatusUI();
  data_.scheduleBackupCheck();
  hooks_.pruneAuthQueue();
  const Status& status = hooks_.status();
  // Gets the window's state as well as the settings and the status; an empty answer means no
  // reminder on this tick.
  auto text = clock_.due(settings_, windowInFront(), status);
  if (!text) return;
  QaLog::add("notify " + *text);
  post(*text, [](bool) {});
}

GMenuItem* Resident::makeRemindMenu(bool menuIDs) { return PresenceItems::remindMenu(menuIDs); }
GMenuItem* Resident::makeAutostartItem(bool menuIDs) { return PresenceItems::autostartItem(menuIDs); }
GMenuItem* Resident::makeMiniItem(bool menuIDs) { return PresenceItems::miniItem(menuIDs); }

// Pushes the state to both places that show it: the application's actions and the tray, whose
// hosts must be told to read again.
void Resident::refreshChecks() {
  CheckActions::show(app_, {settings_.reminderHours, autostartEnabled(), miniOn()});
  statusItem_.checksChanged();
}

// Saves first and changes memory only on success, so the two agree. If going from 1 to 3 hours
// fails to save, reminderHours stays 1 and the refresh puts the mark back on 1.
void Resident::setReminder(std::int64_t hours) {
  // Read the file afresh and change only this key: other writers' values stay.
  auto saved = Settings::update(settingsFile(), [&](Settings& s) { s.reminderHours = hours; });
  if (!saved) {
    refreshChecks();
    std::cerr << "[qvn] リマインド設定を保存できませんでした。設定は変更していません" << std::endl;
    return;
  }
  settings_.reminderHours = hours;
  clock_.restart();
  refreshChecks();
  QaLog::add("reminder " + std::to_string(hours) + "h");
  // Permission is asked for only when reminders are on; 0 hours turns them off and needs none.
  if (hours > 0) requestAuthorization([](bool) {});
}

void Resident::toggleMini() {
  GtkWindow* w = hooks_.window();
  if (!w) return;
  mini_.toggle(w);
  refreshChecks();
  hooks_.show(0);
  QaLog::add(std::string("mini ") + (miniOn() ? "true" : "false"));
}

bool Resident::autostartEnabled() const { return AutostartSwitch::enabled(); }

std::optional<std::string> Resident::setAutostart(bool on) { return AutostartSwitch::set(on); }

void Resident::toggleAutostart() {
  // The result is not used: the state is read again below, so the marks and the log show what
  // really holds.
  setAutostart(!autostartEnabled());
  refreshChecks();
  QaLog::add(std::string("autostart ") + (autostartEnabled() ? "true" : "false"));
}

void Resident::syncAutostartChecks() { refreshChecks(); }

// Uses the key text loaded at construction; the file is not read again. The press is handed on to
// toggleMain(), which needs it to judge the focus.
void Resident::registerHotkey() {
  const std::string& text = settings_.hotkey;
  bool bound = hotkey_.bind(text, [this](const X11Hotkey::Press* press) {
    QaLog::add("hotkey");
    toggleMain(press);
  });
  if (bound) QaLog::add("hotkey registered " + text);
}

}  // namespace qvn
