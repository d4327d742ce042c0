// Exports a GMenuModel on the session bus as com.canonical.dbusmenu, the
// menu protocol of status-notifier hosts, through libdbusmenu-glib's server.
// Sections become separators, submenus children; an item whose action is
// "app.menu-action" with a string target reports that identifier when
// clicked. Hosts are told of every change: new labels and check marks as
// property updates, a new shape of the menu as a new layout.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

typedef struct _DbusmenuServer DbusmenuServer;
typedef struct _DbusmenuMenuitem DbusmenuMenuitem;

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

  // Exports the menu at `path` on the session bus.
  void exportAt(const char* path);

  // Labels or check marks changed outside the model's own signals.
  void changed();
  // Runs when the host is about to open the menu.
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
  static gboolean onIdleSync(gpointer self);
  void watch(GMenuModel* model);
  void unwatchAll();
  // Brings the exported items in line with the model.
  void sync();
  DbusmenuMenuitem* build(const Node& node);
  void update(const Node& node);

  GMenuModel* model_;
  Toggle toggle_;
  Activate activate_;
  std::vector<std::pair<GMenuModel*, gulong>> watched_;
  DbusmenuServer* server_ = nullptr;
  DbusmenuMenuitem* root_ = nullptr;
  Node exported_;
  guint idle_ = 0;
};

}  // namespace qvn
