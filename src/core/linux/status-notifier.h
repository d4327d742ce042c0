// The application's status-bar item as a StatusNotifierItem on the session
// bus, with its menu exported as dbusmenu. It registers with the host's
// watcher, again whenever a watcher appears later; without one the
// application runs on without an item on screen.
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/main-hop.h"
#include "core/linux/dbus-menu.h"

typedef struct _QvnDbusStatusNotifierItem QvnDbusStatusNotifierItem;

namespace qvn {

class StatusNotifier {
 public:
  struct Pixmap {
    int width = 0, height = 0;
    std::vector<std::uint8_t> argb;  // ARGB32, network byte order
  };

  StatusNotifier(std::string id, std::string title, std::string iconName, std::optional<Pixmap> icon, GMenuModel* menu,
                 DbusMenu::Toggle toggle, DbusMenu::Activate activate);
  ~StatusNotifier();
  StatusNotifier(const StatusNotifier&) = delete;
  StatusNotifier& operator=(const StatusNotifier&) = delete;

  // Exports the item and starts looking for a watcher; false without a bus.
  bool start();
  bool exported() const { return exported_; }
  bool registered() const { return registered_; }

  void setToolTip(const std::string& text);
  const std::string& toolTip() const { return toolTip_; }
  // A text beside the icon (shown by hosts that support labels).
  void setLabel(const std::string& text);
  const std::string& label() const { return label_; }

  // Whether every click opens the menu (the host then never sends Activate).
  void setItemIsMenu(bool on);
  bool itemIsMenu() const { return itemIsMenu_; }

  DbusMenu& menu() { return menu_; }
  const DbusMenu& menu() const { return menu_; }

  // A left click on the item.
  std::function<void()> onActivate;
  // The host asks us to show the menu ourselves.
  std::function<void()> onContextMenu;
  // A status area (a watcher on the bus) appeared (true) or is gone or absent (false).
  std::function<void(bool)> onStatusArea;

  const std::string& busName() const { return busName_; }

 private:
  static void onWatcher(GDBusConnection*, const char*, const char*, gpointer self);
  static void onNoWatcher(GDBusConnection*, const char*, gpointer self);
  void registerWithWatcher();
  void publishToolTip();
  GVariant* pixmaps() const;

  std::string id_, title_, iconName_;
  std::optional<Pixmap> icon_;
  std::string toolTip_, label_;
  DbusMenu menu_;
  GDBusConnection* bus_ = nullptr;
  QvnDbusStatusNotifierItem* skeleton_ = nullptr;
  bool exported_ = false;
  guint ownName_ = 0;
  guint watch_ = 0;
  bool registered_ = false;
  bool saidNoWatcher_ = false;
  bool itemIsMenu_ = false;
  std::string busName_;
  Lifetime<StatusNotifier> life_;
};

}  // namespace qvn
