#include "core/linux/status-notifier.h"

#include <unistd.h>

#include <iostream>

namespace qvn {
namespace {

constexpr const char* kIface = "org.kde.StatusNotifierItem";
constexpr const char* kPath = "/StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";

constexpr const char* kXml = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <method name="Activate"><arg type="i" direction="in"/><arg type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg type="i" direction="in"/><arg type="i" direction="in"/></method>
    <method name="ContextMenu"><arg type="i" direction="in"/><arg type="i" direction="in"/></method>
    <method name="Scroll"><arg type="i" direction="in"/><arg type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg type="s"/></signal>
    <signal name="XAyatanaNewLabel"><arg type="s"/><arg type="s"/></signal>
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <property name="XAyatanaLabel" type="s" access="read"/>
  </interface>
</node>)xml";

}  // namespace

StatusNotifier::StatusNotifier(std::string id, std::string title, std::string iconName, std::optional<Pixmap> icon,
                               GMenuModel* menu, DbusMenu::Toggle toggle, DbusMenu::Activate activate)
    : id_(std::move(id)),
      title_(std::move(title)),
      iconName_(std::move(iconName)),
      icon_(std::move(icon)),
      menu_(menu, std::move(toggle), std::move(activate)),
      life_(this) {}

StatusNotifier::~StatusNotifier() {
  life_.end();
  if (watch_) g_bus_unwatch_name(watch_);
  if (ownName_) g_bus_unown_name(ownName_);
  if (registration_) g_dbus_connection_unregister_object(bus_, registration_);
  if (bus_) g_object_unref(bus_);
}

bool StatusNotifier::start() {
  GError* err = nullptr;
  bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
  if (!bus_) {
    g_clear_error(&err);
    std::cerr << "[qvn] セッションバスがないので状態表示を出せません" << std::endl;
    return false;
  }
  static GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kXml, nullptr);
  static const GDBusInterfaceVTable vtable = {onMethod, onProperty, nullptr, {}};
  registration_ = g_dbus_connection_register_object(bus_, kPath, info->interfaces[0], &vtable, this, nullptr, &err);
  if (!registration_) {
    g_clear_error(&err);
    return false;
  }
  menu_.exportOn(bus_, kMenuPath);
  busName_ = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-1";
  ownName_ = g_bus_own_name_on_connection(bus_, busName_.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE, nullptr, nullptr,
                                          nullptr, nullptr);
  watch_ = g_bus_watch_name_on_connection(bus_, kWatcher, G_BUS_NAME_WATCHER_FLAGS_NONE, onWatcher, onNoWatcher,
                                          this, nullptr);
  return true;
}

void StatusNotifier::onWatcher(GDBusConnection*, const char*, const char*, gpointer self) {
  static_cast<StatusNotifier*>(self)->registerWithWatcher();
}

void StatusNotifier::onNoWatcher(GDBusConnection*, const char*, gpointer self) {
  auto* s = static_cast<StatusNotifier*>(self);
  s->registered_ = false;
  if (!s->saidNoWatcher_) {
    s->saidNoWatcher_ = true;
    std::cerr << "[qvn] 状態表示の受け手が見つかりません。メニューバーのアイコンなしで動きます" << std::endl;
  }
}

void StatusNotifier::registerWithWatcher() {
  const auto done = onReply([self = life_.watch()](GObject* src, GAsyncResult* res) {
    GError* err = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(src), res, &err);
    StatusNotifier* s = self.get();
    if (!reply) {
      if (s) std::cerr << "[qvn] 状態表示を登録できませんでした: " << err->message << std::endl;
      g_clear_error(&err);
      return;
    }
    g_variant_unref(reply);
    if (s) s->registered_ = true;
  });
  g_dbus_connection_call(bus_, kWatcher, "/StatusNotifierWatcher", kWatcher, "RegisterStatusNotifierItem",
                         g_variant_new("(s)", busName_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
                         done.callback, done.data);
}

void StatusNotifier::emit(const char* signal, GVariant* params) {
  if (!registration_) {
    if (params) g_variant_unref(g_variant_ref_sink(params));
    return;
  }
  g_dbus_connection_emit_signal(bus_, nullptr, kPath, kIface, signal, params, nullptr);
}

void StatusNotifier::setToolTip(const std::string& text) {
  if (text == toolTip_) return;
  toolTip_ = text;
  emit("NewToolTip");
}

void StatusNotifier::setLabel(const std::string& text) {
  if (text == label_) return;
  label_ = text;
  emit("XAyatanaNewLabel", g_variant_new("(ss)", label_.c_str(), ""));
}

GVariant* StatusNotifier::pixmaps() const {
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("a(iiay)"));
  if (icon_) {
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, icon_->argb.data(), icon_->argb.size(), 1);
    g_variant_builder_add(&b, "(ii@ay)", icon_->width, icon_->height, bytes);
  }
  return g_variant_builder_end(&b);
}

GVariant* StatusNotifier::onProperty(GDBusConnection*, const char*, const char*, const char*, const char* name,
                                     GError**, gpointer self) {
  auto* s = static_cast<StatusNotifier*>(self);
  std::string n = name;
  if (n == "Category") return g_variant_new_string("ApplicationStatus");
  if (n == "Id") return g_variant_new_string(s->id_.c_str());
  if (n == "Title") return g_variant_new_string(s->title_.c_str());
  if (n == "Status") return g_variant_new_string("Active");
  if (n == "WindowId") return g_variant_new_int32(0);
  if (n == "IconName") return g_variant_new_string(s->iconName_.c_str());
  if (n == "IconPixmap") return s->pixmaps();
  if (n == "IconThemePath" || n == "OverlayIconName" || n == "AttentionIconName") return g_variant_new_string("");
  if (n == "ToolTip")
    return g_variant_new("(s@a(iiay)ss)", s->iconName_.c_str(), s->pixmaps(), s->toolTip_.c_str(), "");
  if (n == "ItemIsMenu") return g_variant_new_boolean(s->itemIsMenu_);
  if (n == "Menu") return g_variant_new_object_path(kMenuPath);
  if (n == "XAyatanaLabel") return g_variant_new_string(s->label_.c_str());
  return nullptr;
}

void StatusNotifier::onMethod(GDBusConnection*, const char*, const char*, const char*, const char* method,
                              GVariant*, GDBusMethodInvocation* inv, gpointer self) {
  auto* s = static_cast<StatusNotifier*>(self);
  g_dbus_method_invocation_return_value(inv, nullptr);
  if (g_strcmp0(method, "Activate") == 0 && s->onActivate) s->onActivate();
  else if (g_strcmp0(method, "ContextMenu") == 0 && s->onContextMenu) s->onContextMenu();
}

}  // namespace qvn
