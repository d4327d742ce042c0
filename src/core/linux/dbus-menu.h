// Exports a GMenuModel on the session bus as com.canonical.dbusmenu, the
// menu protocol of status-notifier hosts. Sections become separators,
// submenus children; an item whose action is "app.menu-action" with a
// string target reports that identifier when clicked.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qvn {

class DbusMenu {
 public:
  // The check state of an identified item; nothing for an item without one.
  using Toggle = std::function<std::optional<bool>(const std::string& id)>;
  using Activate = std::function<void(const std::string& id)>;

  struct Node {
    int id = 0;
    std::string label;
    std::optional<std::string> identifier;
    bool separator = false;
    bool enabled = true;
    std::optional<bool> toggle;
    std::vector<Node> children;
  };

  DbusMenu(GMenuModel* model, Toggle toggle, Activate activate);
  ~DbusMenu();
  DbusMenu(const DbusMenu&) = delete;
  DbusMenu& operator=(const DbusMenu&) = delete;

  // Exports the menu at `path`; false when the bus refuses.
  bool exportOn(GDBusConnection* bus, const char* path);

  // Labels or check marks changed outside the model's own signals.
  void changed();
  // Runs before the host opens the menu.
  std::function<void()> onAboutToShow;

  // The menu as a host sees it now.
  Node layout() const;
  // Every item in order, separators left out: two blanks per level, the
  // label, and " ✓" when checked.
  std::vector<std::string> titles() const;

  // Flattens a model; ids count from 1 in depth-first order (the root is 0).
  static Node flatten(GMenuModel* model, const Toggle& toggle);
  // Clicks an item as a host would; false when no such item.
  bool click(int id);

 private:
  static void onItemsChanged(GMenuModel*, gint, gint, gint, gpointer self);
  static void onMethod(GDBusConnection*, const char*, const char*, const char*, const char* method,
                       GVariant* params, GDBusMethodInvocation* inv, gpointer self);
  static GVariant* onProperty(GDBusConnection*, const char*, const char*, const char*, const char* name,
                              GError**, gpointer self);

  GMenuModel* model_;
  Toggle toggle_;
  Activate activate_;
  std::vector<std::pair<GMenuModel*, gulong>> watched_;
  GDBusConnection* bus_ = nullptr;
  guint registration_ = 0;
  std::string path_;
  guint revision_ = 1;
  void watch(GMenuModel* model);
  void unwatchAll();
};

}  // namespace qvn
