/*
 * Builds the tray menu, puts it on the bus with the icon, and keeps the day's progress current in
 * it. start() must come first: it creates the badge, the menu and the notifier, and draw() then
 * updates all three. Clicks, check marks and status-area changes are passed to the owner through
 * the hooks. Until start() has run, draw() changes nothing and the getters give empty or false
 * answers.
 */
#include "desktop/presence/status-item.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "base/config.h"
#include "core/linux/launcher-entry.h"
#include "core/linux/status-notifier.h"

namespace qvn {
namespace {

constexpr const char* kTitle = "クオルバニ問題集";
constexpr const char* kShortTitle = "クオルバニ";
constexpr const char* kNoProgress = "進捗を取得できません（更新待ち）";

// The status-bar image as the ARGB32 pixmap hosts expect, from the 22x22 PNG
// the build makes (an SVG here would load librsvg at start-up).
std::optional<StatusNotifier::Pixmap> iconPixmap() {
  auto file = Config::resourceDir() / "status-icon.png";
  GdkPixbuf* pb = gdk_pixbuf_new_from_file(file.c_str(), nullptr);
  if (!pb) return std::nullopt;
  // The loop below steps four bytes per pixel, so an image with only RGB gets an alpha channel
  // first. That makes a new pixbuf, and the old one is released here.
  if (!gdk_pixbuf_get_has_alpha(pb)) {
    GdkPixbuf* alpha = gdk_pixbuf_add_alpha(pb, FALSE, 0, 0, 0);
    g_object_unref(pb);
    pb = alpha;
  }
  StatusNotifier::Pixmap px;
  px.width = gdk_pixbuf_get_width(pb);
  px.height = gdk_pixbuf_get_height(pb);
  // Rows may be padded: a 22-pixel row holds 88 bytes of pixels, but the next one starts a whole
  // stride later.
  int stride = gdk_pixbuf_get_rowstride(pb);
  const guchar* data = gdk_pixbuf_read_pixels(pb);
  for (int y = 0; y < px.height; ++y)
    for (int x = 0; x < px.width; ++x) {
      const guchar* p = data + y * stride + x * 4;
      // GdkPixbuf stores R, G, B, A and the pixmap wants A first: 10, 20, 30, 255 becomes 255, 10,
      // 20, 30.
      px.argb.insert(px.argb.end(), {p[3], p[0], p[1], p[2]});
    }
  g_object_unref(pb);
  return px;
}

// The returned pointer is borrowed: the parent holds the only reference left, so the section lives
// as long as the parent keeps it.
GMenu* menuSection(GMenu* parent) {
  GMenu* s = g_menu_new();
  g_menu_append_section(parent, nullptr, G_MENU_MODEL(s));
  g_object_unref(s);
  return s;
}

// All these items share one action and differ only in its string target, the id that the activate
// hook is to receive.
void appendIdentified(GMenu* menu, const char* title, const char* id) {
  GMenuItem* it = g_menu_item_new(title, nullptr);
  g_menu_item_set_action_and_target_value(it, "app.menu-action", g_variant_new_string(id));
  g_menu_append_item(menu, it);
  g_object_unref(it);
}

}  // namespace

StatusItem::StatusItem() = default;

StatusItem::~StatusItem() {
  // The notifier goes before the menu it was given.
  item_.reset();
  if (tray_) g_object_unref(tray_);
}

void StatusItem::start(const std::vector<GMenuItem*>& switches, Hooks hooks) {
  badge_ = std::make_unique<LauncherEntry>(Config::bundleID());
  tray_ = g_menu_new();
  statusSection_ = menuSection(tray_);
  GMenuItem* line = g_menu_item_new(kNoProgress, nullptr);
  g_menu_append_item(statusSection_, line);
  g_object_unref(line);
  // Remembered so that draw() can tell whether the shown line differs.
  line_ = kNoProgress;

  GMenu* windows = menuSection(tray_);
  appendIdentified(windows, "窓を出す", "show");
  appendIdentified(windows, "窓を隠す", "hide");
  appendIdentified(windows, "問題集を開く", "open-quiz");
  appendIdentified(windows, "勉強ログを開く", "open-log");
  appendIdentified(windows, "勉強計画を開く", "open-plan");

  GMenu* switchSection = menuSection(tray_);
  for (GMenuItem* it : switches) {
    g_menu_append_item(switchSection, it);
    // The menu has copied the item's content, so the reference taken over from the caller ends
    // here.
    g_object_unref(it);
  }
  appendIdentified(menuSection(tray_), "終了", "quit");

  auto icon = iconPixmap();
  hasIcon_ = icon.has_value();
  item_ = std::make_unique<StatusNotifier>(Config::bundleID(), kTitle, Config::bundleID(), std::move(icon),
                                           G_MENU_MODEL(tray_), std::move(hooks.checked), std::move(hooks.activate));
  item_->onActivate = std::move(hooks.clicked);
  item_->menu().onAboutToShow = std::move(hooks.aboutToShow);
  item_->setToolTip(kTitle);
  item_->setLabel(hasIcon_ ? "" : kShortTitle);
  if constexpr (!Config::isRelease) {
    if (Config::env("QVN_TRAY_MENU_ATTACHED") == std::optional<std::string>("1")) item_->setItemIsMenu(true);
  }
  item_->onStatusArea = std::move(hooks.statusArea);
  // The hooks are all set before this call, so that none is missing once the item is live. A
  // failed start is reported as no status area, which lets the owner keep the window reachable.
  if (!item_->start() && item_->onStatusArea) item_->onStatusArea(false);
}

void StatusItem::draw(const std::string& line, std::optional<std::uint32_t> remaining) {
  // A GMenu item cannot be edited in place, so the section's single item at index 0 is replaced.
  // An unchanged line is skipped, which spares the hosts a needless menu update.
  if (statusSection_ && line != line_) {
    GMenuItem* it = g_menu_item_new(line.c_str(), nullptr);
    g_menu_remove(statusSection_, 0);
    g_menu_insert_item(statusSection_, 0, it);
    g_object_unref(it);
    line_ = line;
  }
  if (item_) {
    item_->setToolTip(std::string(kTitle) + " — " + line);
    item_->setLabel(hasIcon_ ? "" : kShortTitle);
  }
  // Both 0 and an unknown count clear the badge; 5 shows 5.
  if (badge_) badge_->setCount(remaining && *remaining > 0 ? remaining : std::nullopt);
}

void StatusItem::checksChanged() {
  if (item_) item_->menu().changed();
}

std::vector<std::string> StatusItem::menuTitles() const {
  return item_ ? item_->menu().titles() : std::vector<std::string>{};
}

std::string StatusItem::buttonTitle() const { return item_ ? item_->label() : ""; }

bool StatusItem::onBus() const { return item_ && item_->exported(); }

std::optional<std::string> StatusItem::badge() const { return badge_ ? badge_->label() : std::nullopt; }

}  // namespace qvn
