#include "core/linux/dbus-menu.h"

#include <functional>

namespace qvn {
namespace {

constexpr const char* kIface = "com.canonical.dbusmenu";

constexpr const char* kXml = R"xml(<node>
  <interface name="com.canonical.dbusmenu">
    <method name="GetLayout">
      <arg type="i" name="parentId" direction="in"/>
      <arg type="i" name="recursionDepth" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="u" name="revision" direction="out"/>
      <arg type="(ia{sv}av)" name="layout" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg type="ai" name="ids" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="a(ia{sv})" name="properties" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg type="i" name="id" direction="in"/>
      <arg type="s" name="name" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <method name="Event">
      <arg type="i" name="id" direction="in"/>
      <arg type="s" name="eventId" direction="in"/>
      <arg type="v" name="data" direction="in"/>
      <arg type="u" name="timestamp" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg type="a(isvu)" name="events" direction="in"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg type="i" name="id" direction="in"/>
      <arg type="b" name="needUpdate" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg type="ai" name="ids" direction="in"/>
      <arg type="ai" name="updatesNeeded" direction="out"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg type="a(ia{sv})" name="updatedProps"/>
      <arg type="a(ias)" name="removedProps"/>
    </signal>
    <signal name="LayoutUpdated">
      <arg type="u" name="revision"/>
      <arg type="i" name="parent"/>
    </signal>
    <signal name="ItemActivationRequested">
      <arg type="i" name="id"/>
      <arg type="u" name="timestamp"/>
    </signal>
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
  </interface>
</node>)xml";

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
    if (c == '_') out += '_';
    out += c;
  }
  return out;
}

void walk(GMenuModel* model, const DbusMenu::Toggle& toggle, int& next, std::vector<DbusMenu::Node>& out) {
  int n = g_menu_model_get_n_items(model);
  for (int i = 0; i < n; ++i) {
    if (GMenuModel* section = g_menu_model_get_item_link(model, i, G_MENU_LINK_SECTION)) {
      std::vector<DbusMenu::Node> items;
      walk(section, toggle, next, items);
      g_object_unref(section);
      if (items.empty()) continue;
      if (!out.empty() && !out.back().separator) {
        DbusMenu::Node sep;
        sep.id = next++;
        sep.separator = true;
        out.push_back(sep);
      }
      for (auto& it : items) out.push_back(std::move(it));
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
    node.enabled = node.identifier.has_value() || sub != nullptr;
    out.push_back(std::move(node));
  }
  while (!out.empty() && out.back().separator) out.pop_back();
}

const DbusMenu::Node* find(const DbusMenu::Node& n, int id) {
  if (n.id == id) return &n;
  for (const auto& c : n.children)
    if (auto* f = find(c, id)) return f;
  return nullptr;
}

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
  if (!n.children.empty() || n.id == 0)
    g_variant_builder_add(&b, "{sv}", "children-display", g_variant_new_string("submenu"));
  return g_variant_builder_end(&b);
}

GVariant* layoutOf(const DbusMenu::Node& n, int depth) {
  GVariantBuilder kids;
  g_variant_builder_init(&kids, G_VARIANT_TYPE("av"));
  if (depth != 0)
    for (const auto& c : n.children) g_variant_builder_add(&kids, "v", layoutOf(c, depth < 0 ? -1 : depth - 1));
  return g_variant_new("(i@a{sv}av)", n.id, properties(n), &kids);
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

}  // namespace

DbusMenu::DbusMenu(GMenuModel* model, Toggle toggle, Activate activate)
    : model_(G_MENU_MODEL(g_object_ref(model))), toggle_(std::move(toggle)), activate_(std::move(activate)) {
  watch(model_);
}

DbusMenu::~DbusMenu() {
  unwatchAll();
  if (registration_) g_dbus_connection_unregister_object(bus_, registration_);
  if (bus_) g_object_unref(bus_);
  g_object_unref(model_);
}

void DbusMenu::watch(GMenuModel* model) {
  watched_.push_back({G_MENU_MODEL(g_object_ref(model)),
                      g_signal_connect(model, "items-changed", G_CALLBACK(onItemsChanged), this)});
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
  d->watch(d->model_);
  d->changed();
}

void DbusMenu::changed() {
  ++revision_;
  if (bus_ && registration_)
    g_dbus_connection_emit_signal(bus_, nullptr, path_.c_str(), kIface, "LayoutUpdated",
                                  g_variant_new("(ui)", revision_, 0), nullptr);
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

bool DbusMenu::click(int id) {
  Node root = layout();
  const Node* n = find(root, id);
  if (!n || !n->identifier || !n->enabled) return n != nullptr;
  if (activate_) activate_(*n->identifier);
  return true;
}

bool DbusMenu::exportOn(GDBusConnection* bus, const char* path) {
  static GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kXml, nullptr);
  static const GDBusInterfaceVTable vtable = {onMethod, onProperty, nullptr, {}};
  GError* err = nullptr;
  registration_ = g_dbus_connection_register_object(bus, path, info->interfaces[0], &vtable, this, nullptr, &err);
  if (!registration_) {
    g_clear_error(&err);
    return false;
  }
  bus_ = G_DBUS_CONNECTION(g_object_ref(bus));
  path_ = path;
  return true;
}

GVariant* DbusMenu::onProperty(GDBusConnection*, const char*, const char*, const char*, const char* name, GError**,
                               gpointer) {
  if (g_strcmp0(name, "Version") == 0) return g_variant_new_uint32(3);
  if (g_strcmp0(name, "TextDirection") == 0) return g_variant_new_string("ltr");
  if (g_strcmp0(name, "Status") == 0) return g_variant_new_string("normal");
  if (g_strcmp0(name, "IconThemePath") == 0) return g_variant_new_strv(nullptr, 0);
  return nullptr;
}

void DbusMenu::onMethod(GDBusConnection*, const char*, const char*, const char*, const char* method,
                        GVariant* params, GDBusMethodInvocation* inv, gpointer self) {
  auto* d = static_cast<DbusMenu*>(self);
  Node root = d->layout();
  if (g_strcmp0(method, "GetLayout") == 0) {
    gint32 parent = 0, depth = -1;
    g_variant_get(params, "(ii@as)", &parent, &depth, nullptr);
    const Node* n = find(root, parent);
    if (!n) {
      g_dbus_method_invocation_return_dbus_error(inv, "com.canonical.dbusmenu.Error", "no such item");
      return;
    }
    g_dbus_method_invocation_return_value(inv, g_variant_new("(u@(ia{sv}av))", d->revision_, layoutOf(*n, depth)));
  } else if (g_strcmp0(method, "GetGroupProperties") == 0) {
    GVariantIter* ids = nullptr;
    g_variant_get(params, "(ai@as)", &ids, nullptr);
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("a(ia{sv})"));
    gint32 id = 0;
    while (g_variant_iter_loop(ids, "i", &id))
      if (const Node* n = find(root, id)) g_variant_builder_add(&b, "(i@a{sv})", id, properties(*n));
    g_variant_iter_free(ids);
    g_dbus_method_invocation_return_value(inv, g_variant_new("(a(ia{sv}))", &b));
  } else if (g_strcmp0(method, "GetProperty") == 0) {
    gint32 id = 0;
    const char* name = nullptr;
    g_variant_get(params, "(i&s)", &id, &name);
    const Node* n = find(root, id);
    GVariant* props = n ? properties(*n) : nullptr;
    GVariant* v = props ? g_variant_lookup_value(props, name, nullptr) : nullptr;
    if (props) g_variant_unref(g_variant_ref_sink(props));
    if (!v) {
      g_dbus_method_invocation_return_dbus_error(inv, "com.canonical.dbusmenu.Error", "no such property");
      return;
    }
    g_dbus_method_invocation_return_value(inv, g_variant_new("(v)", v));
    g_variant_unref(v);
  } else if (g_strcmp0(method, "Event") == 0) {
    gint32 id = 0;
    const char* event = nullptr;
    g_variant_get(params, "(i&s@vu)", &id, &event, nullptr, nullptr);
    g_dbus_method_invocation_return_value(inv, nullptr);
    if (g_strcmp0(event, "clicked") == 0) d->click(id);
  } else if (g_strcmp0(method, "EventGroup") == 0) {
    GVariantIter* events = nullptr;
    g_variant_get(params, "(a(isvu))", &events);
    std::vector<int> clicks;
    GVariantBuilder errors;
    g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
    gint32 id = 0;
    const char* event = nullptr;
    GVariant* data = nullptr;
    guint32 ts = 0;
    while (g_variant_iter_loop(events, "(i&svu)", &id, &event, &data, &ts)) {
      if (!find(root, id)) g_variant_builder_add(&errors, "i", id);
      else if (g_strcmp0(event, "clicked") == 0) clicks.push_back(id);
    }
    g_variant_iter_free(events);
    g_dbus_method_invocation_return_value(inv, g_variant_new("(ai)", &errors));
    for (int c : clicks) d->click(c);
  } else if (g_strcmp0(method, "AboutToShow") == 0) {
    if (d->onAboutToShow) d->onAboutToShow();
    g_dbus_method_invocation_return_value(inv, g_variant_new("(b)", FALSE));
  } else if (g_strcmp0(method, "AboutToShowGroup") == 0) {
    if (d->onAboutToShow) d->onAboutToShow();
    g_dbus_method_invocation_return_value(inv, g_variant_new("(@ai@ai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0),
                                                             g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0)));
  } else {
    g_dbus_method_invocation_return_dbus_error(inv, "org.freedesktop.DBus.Error.UnknownMethod", "unknown method");
  }
}

}  // namespace qvn
