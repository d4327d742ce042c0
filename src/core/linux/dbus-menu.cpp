/*
 * Turns a GMenuModel into a tree of numbered nodes and mirrors that tree as libdbusmenu items on
 * the bus. Model signals schedule one idle sync, while changed() syncs at once; sync compares the
 * new tree with the last exported one and either updates properties in place or builds a new root.
 * A click travels back by id: the tree is flattened again, the node looked up and its identifier
 * handed to the activate callback. Before exportAt there is no server and sync does nothing.
 */
#include "core/linux/dbus-menu.h"

#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>

#include <functional>

namespace qvn {
namespace {

// An attribute of another type than string reads as absent, because the lookup asks for the string
// type.
std::optional<std::string> stringAttr(GMenuModel* m, int i, const char* attr) {
  GVariant* v = g_menu_model_get_item_attribute_value(m, i, attr, G_VARIANT_TYPE_STRING);
  if (!v) return std::nullopt;
  std::string s = g_variant_get_string(v, nullptr);
  g_variant_unref(v);
  return s;
}

// dbusmenu reads "_" as a mnemonic marker.
std::string escapedLabel(const std::string& label) {
  std::string out;
  for (char c : label) {
    // "a_b" becomes "a__b", which hosts show as a single underscore.
    if (c == '_') out += '_';
    out += c;
  }
  return out;
}

// Appends the model's items to `out`. `next` is shared through the whole recursion, so ids are
// unique across the tree. For an item A, a section of B and C, then an item D, the ids are A 1, B
// 2, C 3, the separators 4 and 5, D 6, and the list reads 1, 4, 2, 3, 5, 6: a section is walked
// before the separator in front of it gets its number.
void walk(GMenuModel* model, const DbusMenu::Toggle& toggle, int& next, std::vector<DbusMenu::Node>& out) {
  int n = g_menu_model_get_n_items(model);
  for (int i = 0; i < n; ++i) {
    if (GMenuModel* section = g_menu_model_get_item_link(model, i, G_MENU_LINK_SECTION)) {
      std::vector<DbusMenu::Node> items;
      walk(section, toggle, next, items);
      g_object_unref(section);
      // An empty section leaves no separator behind.
      if (items.empty()) continue;
      // No separator opens a menu, and two neighbouring sections share the one the first left
      // behind.
      if (!out.empty() && !out.back().separator) {
        DbusMenu::Node sep;
        sep.id = next++;
        sep.separator = true;
        out.push_back(sep);
      }
      for (auto& it : items) out.push_back(std::move(it));
      // Added in case something follows; the loop at the end drops it when nothing does.
      DbusMenu::Node sep;
      sep.id = next++;
      sep.separator = true;
      out.push_back(sep);
      continue;
    }
    DbusMenu::Node node;
    node.id = next++;
    node.label = stringAttr(model, i, G_MENU_ATTRIBUTE_LABEL).value_or("");
    auto action = stringAttr(model, i, G_MENU_ATTRIBUTE_ACTION);
    if (action && *action == "app.menu-action") node.identifier = stringAttr(model, i, G_MENU_ATTRIBUTE_TARGET);
    if (node.identifier && toggle) node.toggle = toggle(*node.identifier);
    GMenuModel* sub = g_menu_model_get_item_link(model, i, G_MENU_LINK_SUBMENU);
    if (sub) {
      walk(sub, toggle, next, node.children);
      g_object_unref(sub);
    }
    // An item with neither an identifier nor a submenu can do nothing, so it is greyed out. `sub`
    // is only compared with null here, its reference being already given back.
    node.enabled = node.identifier.has_value() || sub != nullptr;
    out.push_back(std::move(node));
  }
  while (!out.empty() && out.back().separator) out.pop_back();
}

// The result points into `n` and is valid only while that tree lives.
const DbusMenu::Node* find(const DbusMenu::Node& n, int id) {
  if (n.id == id) return &n;
  for (const auto& c : n.children)
    if (auto* f = find(c, id)) return f;
  return nullptr;
}

// Returns a floating value, which the caller must sink. A separator carries its type alone, and
// the root (id 0) has no label or state of its own.
GVariant* properties(const DbusMenu::Node& n) {
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
  if (n.separator) {
    g_variant_builder_add(&b, "{sv}", "type", g_variant_new_string("separator"));
    return g_variant_builder_end(&b);
  }
  if (n.id != 0) {
    g_variant_builder_add(&b, "{sv}", "label", g_variant_new_string(escapedLabel(n.label).c_str()));
    g_variant_builder_add(&b, "{sv}", "enabled", g_variant_new_boolean(n.enabled));
    g_variant_builder_add(&b, "{sv}", "visible", g_variant_new_boolean(TRUE));
  }
  if (n.toggle) {
    g_variant_builder_add(&b, "{sv}", "toggle-type", g_variant_new_string("checkmark"));
    g_variant_builder_add(&b, "{sv}", "toggle-state", g_variant_new_int32(*n.toggle ? 1 : 0));
  }
  // The root is marked as a submenu even when it is empty.
  if (!n.children.empty() || n.id == 0)
    g_variant_builder_add(&b, "{sv}", "children-display", g_variant_new_string("submenu"));
  return g_variant_builder_end(&b);
}

// The properties that properties() may set; the others keep their defaults.
constexpr const char* kProps[] = {"type",        "label",        "enabled",         "visible",
                                  "toggle-type", "toggle-state", "children-display"};

// Gives `item` exactly the properties of `n`; the server tells hosts of what
// changed and leaves out what did not.
void apply(DbusmenuMenuitem* item, const DbusMenu::Node& n) {
  GVariant* props = g_variant_ref_sink(properties(n));
  for (const char* name : kProps) {
    if (GVariant* v = g_variant_lookup_value(props, name, nullptr)) {
      dbusmenu_menuitem_property_set_variant(item, name, v);
      g_variant_unref(v);
    } else {
      // An item reused by update() may still carry a property from before, such as a check mark
      // its node no longer has.
      dbusmenu_menuitem_property_remove(item, name);
    }
  }
  g_variant_unref(props);
}

// Same ids, separators and nesting: only properties can differ.
bool sameShape(const DbusMenu::Node& a, const DbusMenu::Node& b) {
  // Ids follow from the walk order, so an added or removed item shows up as a different id or
  // child count.
  if (a.id != b.id || a.separator != b.separator || a.children.size() != b.children.size()) return false;
  for (std::size_t i = 0; i < a.children.size(); ++i)
    if (!sameShape(a.children[i], b.children[i])) return false;
  return true;
}

void titlesOf(const DbusMenu::Node& n, int level, std::vector<std::string>& out) {
  for (const auto& c : n.children) {
    if (c.separator) continue;
    std::string t(static_cast<std::size_t>(level) * 2, ' ');
    t += c.label;
    if (c.toggle && *c.toggle) t += " ✓";
    out.push_back(t);
    titlesOf(c, level + 1, out);
  }
}

// Drops our hold on a tree of items; the server may keep them a moment longer,
// so their handlers, which point at the menu, go first.
void release(DbusmenuMenuitem* root, DbusMenu* menu) {
  // The handlers are found by their data pointer, so `menu` must be the same pointer that build()
  // connected them with.
  dbusmenu_menuitem_foreach(
      root, +[](DbusmenuMenuitem* mi, gpointer self) { g_signal_handlers_disconnect_by_data(mi, self); }, menu);
  g_object_unref(root);
}

}  // namespace

DbusMenu::DbusMenu(GMenuModel* model, Toggle toggle, Activate activate)
    : model_(G_MENU_MODEL(g_object_ref(model))), toggle_(std::move(toggle)), activate_(std::move(activate)) {
  watch(model_);
}

DbusMenu::~DbusMenu() {
  // A pending idle call holds a bare pointer to this object and must not outlive it.
  if (idle_) g_source_remove(idle_);
  unwatchAll();
  if (root_) {
    release(root_, this);
  }
  if (server_) g_object_unref(server_);
  g_object_unref(model_);
}

// Follows the model and every section and submenu below it, since each model signals only its own
// items. The reference kept in `watched_` keeps the model alive until unwatchAll() disconnects its
// handler.
void DbusMenu::watch(GMenuModel* model) {
  watched_.push_back(
      {G_MENU_MODEL(g_object_ref(model)), g_signal_connect(model, "items-changed", G_CALLBACK(onItemsChanged), this)});
  int n = g_menu_model_get_n_items(model);
  for (int i = 0; i < n; ++i)
    for (const char* link : {G_MENU_LINK_SECTION, G_MENU_LINK_SUBMENU})
      if (GMenuModel* sub = g_menu_model_get_item_link(model, i, link)) {
        watch(sub);
        g_object_unref(sub);
      }
}

void DbusMenu::unwatchAll() {
  for (auto& [m, handler] : watched_) {
    g_signal_handler_disconnect(m, handler);
    g_object_unref(m);
  }
  watched_.clear();
}

void DbusMenu::onItemsChanged(GMenuModel*, gint, gint, gint, gpointer self) {
  auto* d = static_cast<DbusMenu*>(self);
  // Submenus may have come or gone: watch the model afresh.
  d->unwatchAll();
  // Unwatching comes first, or models still present would be connected twice.
  d->watch(d->model_);
  // A replacement is a removal and an insertion: hosts hear of both at once.
  if (d->server_ && !d->idle_) d->idle_ = g_idle_add(onIdleSync, d);
}

gboolean DbusMenu::onIdleSync(gpointer self) {
  auto* d = static_cast<DbusMenu*>(self);
  // Cleared first because the source ends with this call: a stale id would make changed() or the
  // destructor remove a source that is gone.
  d->idle_ = 0;
  d->sync();
  return G_SOURCE_REMOVE;
}

// Syncs right away and cancels a waiting idle sync, whose work this one covers.
void DbusMenu::changed() {
  if (idle_) {
    g_source_remove(idle_);
    idle_ = 0;
  }
  sync();
}

DbusMenu::Node DbusMenu::flatten(GMenuModel* model, const Toggle& toggle) {
  Node root;
  int next = 1;
  walk(model, toggle, next, root.children);
  return root;
}

DbusMenu::Node DbusMenu::layout() const { return flatten(model_, toggle_); }

std::vector<std::string> DbusMenu::titles() const {
  std::vector<std::string> out;
  titlesOf(layout(), 0, out);
  return out;
}

// Looks the id up in a freshly flattened tree, not in the exported one. A separator, a disabled
// item or a plain submenu is found but activates nothing, and still gives true.
bool DbusMenu::click(int id) {
  Node root = layout();
  const Node* n = find(root, id);
  if (!n || !n->identifier || !n->enabled) return n != nullptr;
  // The identifier belongs to the local tree, so it stays valid even if the callback changes the
  // model.
  if (activate_) activate_(*n->identifier);
  return true;
}

void DbusMenu::exportAt(const char* path) {
  // Only the first call counts; later ones do not move the menu to another path.
  if (server_) return;
  server_ = dbusmenu_server_new(path);
  sync();
}

// Builds the item and everything below it, and returns a reference the caller owns.
DbusmenuMenuitem* DbusMenu::build(const Node& node) {
  DbusmenuMenuitem* item = dbusmenu_menuitem_new_with_id(node.id);
  apply(item, node);
  if (node.id == 0 || !node.children.empty())
    g_signal_connect(item, DBUSMENU_MENUITEM_SIGNAL_ABOUT_TO_SHOW, G_CALLBACK(+[](DbusmenuMenuitem*, gpointer self) {
                       auto* d = static_cast<DbusMenu*>(self);
                       // Read when the signal arrives, so the callback may be set after the menu
                       // is exported.
                       if (d->onAboutToShow) d->onAboutToShow();
                       return FALSE;
                     }),
                     this);
  if (node.identifier)
    g_signal_connect(item, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED,
                     G_CALLBACK(+[](DbusmenuMenuitem* mi, guint, gpointer self) {
                       // The model may have moved on since: click what stands at this id now.
                       static_cast<DbusMenu*>(self)->click(dbusmenu_menuitem_get_id(mi));
                     }),
                     this);
  for (const auto& c : node.children) {
    DbusmenuMenuitem* child = build(c);
    dbusmenu_menuitem_child_append(item, child);
    // The parent holds its own reference after the append.
    g_object_unref(child);
  }
  return item;
}

// Relies on the caller having checked sameShape(), so that each id still stands for the same place
// in the tree.
void DbusMenu::update(const Node& node) {
  if (DbusmenuMenuitem* item = dbusmenu_menuitem_find_id(root_, node.id)) apply(item, node);
  for (const auto& c : node.children) update(c);
}

void DbusMenu::sync() {
  if (!server_) return;
  Node now = layout();
  // On the first sync there is no root yet, so the tree is always built.
  if (root_ && sameShape(now, exported_)) {
    update(now);
  } else {
    DbusmenuMenuitem* old = root_;
    root_ = build(now);
    // The server gets the new root before the old one is released, so it is never left pointing at
    // items given up here.
    dbusmenu_server_set_root(server_, root_);
    if (old) release(old, this);
  }
  // Kept as the tree the next sync compares against.
  exported_ = std::move(now);
}

}  // namespace qvn
