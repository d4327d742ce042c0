#include "desktop/presence/resident.h"

#include <iostream>

#include "base/config.h"
#include "desktop/backup/data-service.h"
#include "core/linux/launcher-entry.h"
#include "core/linux/notification-center.h"
#include "core/linux/status-notifier.h"
#include "desktop/linux/x11-hotkey.h"
#include "core/presence/reminder.h"
#include "base/ids.h"
#include "desktop/shell/shell.h"

namespace qvn {
namespace {

constexpr const char* kTitle = "クオルバニ問題集";
constexpr const char* kNoProgress = "進捗を取得できません（更新待ち）";

std::filesystem::path settingsFile() { return Config::dataDir() / "settings.json"; }

// The status-bar image as the ARGB32 pixmap hosts expect.
std::optional<StatusNotifier::Pixmap> iconPixmap() {
  auto file = Config::resourceDir() / "icon.svg";
  GdkPixbuf* pb = gdk_pixbuf_new_from_file_at_size(file.c_str(), 22, 22, nullptr);
  if (!pb) return std::nullopt;
  if (!gdk_pixbuf_get_has_alpha(pb)) {
    GdkPixbuf* alpha = gdk_pixbuf_add_alpha(pb, FALSE, 0, 0, 0);
    g_object_unref(pb);
    pb = alpha;
  }
  StatusNotifier::Pixmap px;
  px.width = gdk_pixbuf_get_width(pb);
  px.height = gdk_pixbuf_get_height(pb);
  int stride = gdk_pixbuf_get_rowstride(pb);
  const guchar* data = gdk_pixbuf_read_pixels(pb);
  for (int y = 0; y < px.height; ++y)
    for (int x = 0; x < px.width; ++x) {
      const guchar* p = data + y * stride + x * 4;
      px.argb.insert(px.argb.end(), {p[3], p[0], p[1], p[2]});
    }
  g_object_unref(pb);
  return px;
}

GMenu* section(GMenu* parent) {
  GMenu* s = g_menu_new();
  g_menu_append_section(parent, nullptr, G_MENU_MODEL(s));
  g_object_unref(s);
  return s;
}

void appendIdentified(GMenu* menu, const char* title, const char* id) {
  GMenuItem* it = g_menu_item_new(title, nullptr);
  g_menu_item_set_action_and_target_value(it, "app.menu-action", g_variant_new_string(id));
  g_menu_append_item(menu, it);
  g_object_unref(it);
}

}  // namespace

Resident::Resident(Shell& shell)
    : shell_(shell), settings_(Settings::load(settingsFile())), self_(std::make_shared<Resident*>(this)) {
  shell_.menuDispatch = [this](const std::string& id) { menuAction(id); };
  installActions();
}

Resident::~Resident() {
  *self_ = nullptr;
  stop();
  if (trayMenu_) g_object_unref(trayMenu_);
}

void Resident::start() {
  if (started_) return;
  started_ = true;
  center_ = std::make_unique<NotificationCenter>(Config::dataDir() / "scheduled-notifications.json", kTitle,
                                                 Config::bundleID(), Config::bundleID());
  center_->onClick = [weak = self_](const NoticeRequest& r) {
    if (*weak) (*weak)->onNoticeClicked(r);
  };
  center_->start();
  badge_ = std::make_unique<LauncherEntry>(Config::bundleID());
  buildTray();
  registerHotkey();
  timer_ = g_timeout_add_seconds_full(G_PRIORITY_DEFAULT, static_cast<guint>(Config::remindTick), onTick,
                                      new std::shared_ptr<Resident*>(self_),
                                      [](gpointer p) { delete static_cast<std::shared_ptr<Resident*>*>(p); });
}

gboolean Resident::onTick(gpointer data) {
  auto* weak = static_cast<std::shared_ptr<Resident*>*>(data);
  if (!**weak) return G_SOURCE_REMOVE;
  (**weak)->tick();
  return G_SOURCE_CONTINUE;
}

void Resident::stop() {
  if (hotkeyRegistered_ || onPress_) X11Hotkey::ungrab();
  onPress_ = nullptr;
  if (timer_) {
    g_source_remove(timer_);
    timer_ = 0;
  }
}

void Resident::buildTray() {
  trayMenu_ = g_menu_new();
  statusSection_ = section(trayMenu_);
  GMenuItem* line = g_menu_item_new(kNoProgress, nullptr);
  g_menu_append_item(statusSection_, line);
  g_object_unref(line);
  statusLine_ = kNoProgress;

  GMenu* windows = section(trayMenu_);
  appendIdentified(windows, "窓を出す", "show");
  appendIdentified(windows, "窓を隠す", "hide");
  appendIdentified(windows, "問題集を開く", "open-quiz");
  appendIdentified(windows, "勉強ログを開く", "open-log");
  appendIdentified(windows, "勉強計画を開く", "open-plan");

  GMenu* switches = section(trayMenu_);
  for (GMenuItem* it : {makeRemindMenu(false), makeAutostartItem(false), makeMiniItem(false),
                        shell_.data().makeDataMenu()}) {
    g_menu_append_item(switches, it);
    g_object_unref(it);
  }
  appendIdentified(section(trayMenu_), "終了", "quit");

  auto icon = iconPixmap();
  hasIcon_ = icon.has_value();
  auto toggle = [this](const std::string& id) -> std::optional<bool> {
    for (std::int64_t h : {0, 1, 3})
      if (id == "remind-" + std::to_string(h)) return settings_.reminderHours == h;
    if (id == "autostart") return autostartEnabled();
    if (id == "mini") return miniOn();
    return std::nullopt;
  };
  statusItem_ = std::make_unique<StatusNotifier>(Config::bundleID(), kTitle, Config::bundleID(), std::move(icon),
                                                 G_MENU_MODEL(trayMenu_), toggle,
                                                 [this](const std::string& id) { menuAction(id); });
  statusItem_->onActivate = [this] { toggleMain(); };
  statusItem_->menu().onAboutToShow = [this] { syncAutostartChecks(); };
  statusItem_->setToolTip(kTitle);
  statusItem_->setLabel(hasIcon_ ? "" : "クオルバニ");
  if constexpr (!Config::isRelease) {
    if (Config::env("QVN_TRAY_MENU_ATTACHED") == std::optional<std::string>("1")) statusItem_->setItemIsMenu(true);
  }
  // Without a status area the window must stay reachable: the shell minimises instead of hiding.
  statusItem_->onStatusArea = [this](bool present) { shell_.statusAreaChanged(present); };
  if (!statusItem_->start()) shell_.statusAreaChanged(false);
  updateStatusUI();
}

void Resident::updateStatusUI() {
  Status status = shell_.status();
  std::string day = Status::today();
  std::uint64_t now = Rules::nowMs();
  std::string line = status.line(day, now);
  if (statusSection_ && line != statusLine_) {
    GMenuItem* it = g_menu_item_new(line.c_str(), nullptr);
    g_menu_remove(statusSection_, 0);
    g_menu_insert_item(statusSection_, 0, it);
    g_object_unref(it);
    statusLine_ = line;
  }
  if (statusItem_) {
    statusItem_->setToolTip(std::string(kTitle) + " — " + line);
    statusItem_->setLabel(hasIcon_ ? "" : "クオルバニ");
  }
  auto remaining = status.remaining(day, now);
  if (badge_) badge_->setCount(remaining && *remaining > 0 ? remaining : std::nullopt);
}

bool Resident::windowInFront() const {
  GtkWindow* w = shell_.window();
  return w && gtk_widget_get_visible(GTK_WIDGET(w)) && gtk_window_is_active(w);
}

void Resident::toggleMain() {
  if (windowInFront()) shell_.hide();
  else shell_.show();
}

void Resident::tick() {
  updateStatusUI();
  shell_.data().scheduleBackupCheck();
  // The sign-in queue's pruning joins here with sign-in.
  GDateTime* local = g_date_time_new_now_local();
  int hour = g_date_time_get_hour(local);
  g_date_time_unref(local);
  Status status = shell_.status();
  Reminder::TickInput in{settings_.reminderHours, settings_.quietFrom, settings_.quietTo, hour, windowInFront(),
                         &status, Status::today(), Rules::nowMs(), Config::remindUnit};
  auto text = Reminder::tick(reminder_, in);
  if (!text) return;
  shell_.qa("notify " + *text);
  post(*text, [](bool) {});
}

std::vector<std::string> Resident::trayMenuTitles() const {
  if (!statusItem_) return {};
  return statusItem_->menu().titles();
}

std::string Resident::statusButtonTitle() const { return statusItem_ ? statusItem_->label() : ""; }

bool Resident::hasStatusItem() const { return statusItem_ && statusItem_->exported(); }

std::optional<std::string> Resident::dockBadge() const { return badge_ ? badge_->label() : std::nullopt; }

}  // namespace qvn
