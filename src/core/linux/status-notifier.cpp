/*
 * Offers an icon, tooltip, label and menu to the desktop's status area over the session bus.
 * start() fills the skeleton's properties, exports it and the menu, and requests a bus name before
 * it watches for the watcher, because a watcher that appears is told that name at once. The
 * setters store their value first and touch the skeleton only if it exists, so they may be called
 * before start(), which publishes what was stored. Clicks and the watcher's coming and going leave
 * through onActivate, onContextMenu and onStatusArea.
 */
#include "core/linux/status-notifier.h"

#include <unistd.h>

#include <iostream>

#include "dbus/status-notifier-item.h"

namespace qvn {
namespace {

constexpr const char* kPath = "/StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";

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
  // Ended first, so that a registration reply still on its way finds no object to write to.
  life_.end();
  if (watch_) g_bus_unwatch_name(watch_);
  if (ownName_) g_bus_unown_name(ownName_);
  if (skeleton_) {
    if (exported_) g_dbus_interface_skeleton_unexport(G_DBUS_INTERFACE_SKELETON(skeleton_));
    // The activate and context menu handlers hold a bare this, and the skeleton could outlive this
    // reference to it. The other two handlers were connected with null data and need no removal.
    g_signal_handlers_disconnect_by_data(skeleton_, this);
    g_object_unref(skeleton_);
  }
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
  skeleton_ = qvn_dbus_status_notifier_item_skeleton_new();
  auto* sni = skeleton_;
  qvn_dbus_status_notifier_item_set_category(sni, "ApplicationStatus");
  qvn_dbus_status_notifier_item_set_id(sni, id_.c_str());
  qvn_dbus_status_notifier_item_set_title(sni, title_.c_str());
  qvn_dbus_status_notifier_item_set_status(sni, "Active");
  qvn_dbus_status_notifier_item_set_window_id(sni, 0);
  qvn_dbus_status_notifier_item_set_icon_name(sni, iconName_.c_str());
  qvn_dbus_status_notifier_item_set_icon_pixmap(sni, pixmaps());
  qvn_dbus_status_notifier_item_set_icon_theme_path(sni, "");
  qvn_dbus_status_notifier_item_set_overlay_icon_name(sni, "");
  qvn_dbus_status_notifier_item_set_attention_icon_name(sni, "");
  qvn_dbus_status_notifier_item_set_item_is_menu(sni, itemIsMenu_);
  qvn_dbus_status_notifier_item_set_menu(sni, kMenuPath);
  qvn_dbus_status_notifier_item_set_xayatana_label(sni, label_.c_str());
  // Needs skeleton_, which was assigned above; without it the call would return and leave the
  // property unset.
  publishToolTip();
  // Each click is answered before its effect runs.
  g_signal_connect(
      sni, "handle-activate",
      G_CALLBACK(+[](QvnDbusStatusNotifierItem* obj, GDBusMethodInvocation* inv, gint, gint, gpointer self) {
        qvn_dbus_status_notifier_item_complete_activate(obj, inv);
        auto* s = static_cast<StatusNotifier*>(self);
        if (s->onActivate) s->onActivate();
        // TRUE says the call was handled; otherwise the skeleton would go on to answer it with an
        // error.
        return TRUE;
      }),
      this);
  g_signal_connect(
      sni, "handle-context-menu",
      G_CALLBACK(+[](QvnDbusStatusNotifierItem* obj, GDBusMethodInvocation* inv, gint, gint, gpointer self) {
        qvn_dbus_status_notifier_item_complete_context_menu(obj, inv);
        auto* s = static_cast<StatusNotifier*>(self);
        if (s->onContextMenu) s->onContextMenu();
        return TRUE;
      }),
      this);
  g_signal_connect(sni, "handle-secondary-activate",
                   G_CALLBACK(+[](QvnDbusStatusNotifierItem* obj, GDBusMethodInvocation* inv, gint, gint, gpointer) {
                     // Secondary activation and scrolling have no effect here, but they are still
                     // answered so that the caller does not get an error.
                     qvn_dbus_status_notifier_item_complete_secondary_activate(obj, inv);
                     return TRUE;
                   }),
                   nullptr);
  g_signal_connect(
      sni, "handle-scroll",
      G_CALLBACK(+[](QvnDbusStatusNotifierItem* obj, GDBusMethodInvocation* inv, gint, const char*, gpointer) {
        qvn_dbus_status_notifier_item_complete_scroll(obj, inv);
        return TRUE;
      }),
      nullptr);
  // On failure exported_ stays false: the destructor then skips the unexport, and later setters
  // update properties without emitting signals.
  if (!g_dbus_interface_skeleton_export(G_DBUS_INTERFACE_SKELETON(sni), bus_, kPath, &err)) {
    g_clear_error(&err);
    return false;
  }
  exported_ = true;
  menu_.exportAt(kMenuPath);
  // For process 4210 this gives "org.kde.StatusNotifierItem-4210-1". The final number is fixed, so
  // the scheme fits one item per process.
  busName_ = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-1";
  ownName_ = g_bus_own_name_on_connection(bus_, busName_.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE, nullptr, nullptr,
                                          nullptr, nullptr);
  // GLib reports the name's state after this call whether or not a watcher is running, so
  // onStatusArea gets a first answer either way.
  watch_ = g_bus_watch_name_on_connection(bus_, kWatcher, G_BUS_NAME_WATCHER_FLAGS_NONE, onWatcher, onNoWatcher, this,
                                          nullptr);
  return true;
}

void StatusNotifier::onWatcher(GDBusConnection*, const char*, const char*, gpointer self) {
  auto* s = static_cast<StatusNotifier*>(self);
  // Runs at each appearance of a watcher, because a restarted one does not know the item yet.
  s->registerWithWatcher();
  // Tells that a watcher exists, without waiting for the registration to be answered.
  if (s->onStatusArea) s->onStatusArea(true);
}

void StatusNotifier::onNoWatcher(GDBusConnection*, const char*, gpointer self) {
  auto* s = static_cast<StatusNotifier*>(self);
  s->registered_ = false;
  // The message is logged once per object, while onStatusArea(false) below goes out each time.
  if (!s->saidNoWatcher_) {
    s->saidNoWatcher_ = true;
    std::cerr << "[qvn] ステータスエリアが見つかりません。アイコンを出さずに動き、窓を閉じると最小化します"
              << std::endl;
  }
  if (s->onStatusArea) s->onStatusArea(false);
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
    // Becomes true only on a successful reply; onNoWatcher() takes it back.
    if (s) s->registered_ = true;
  });
  g_dbus_connection_call(bus_, kWatcher, "/StatusNotifierWatcher", kWatcher, "RegisterStatusNotifierItem",
                         g_variant_new("(s)", busName_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
                         done.callback, done.data);
}

void StatusNotifier::publishToolTip() {
  if (!skeleton_) return;
  // The fields are icon name, pixmaps, title and description; the text goes in as the title and
  // the description stays empty. The @ takes the pixmap array as a finished value.
  qvn_dbus_status_notifier_item_set_tool_tip(
      skeleton_, g_variant_new("(s@a(iiay)ss)", iconName_.c_str(), pixmaps(), toolTip_.c_str(), ""));
}

void StatusNotifier::setToolTip(const std::string& text) {
  if (text == toolTip_) return;
  toolTip_ = text;
  publishToolTip();
  // The signal carries no text, so the property has to be updated before it is sent.
  if (exported_) qvn_dbus_status_notifier_item_emit_new_tool_tip(skeleton_);
}

void StatusNotifier::setLabel(const std::string& text) {
  if (text == label_) return;
  label_ = text;
  if (!skeleton_) return;
  qvn_dbus_status_notifier_item_set_xayatana_label(skeleton_, label_.c_str());
  // This signal does carry the new label; the empty second string is its width guide.
  if (exported_) qvn_dbus_status_notifier_item_emit_xayatana_new_label(skeleton_, label_.c_str(), "");
}

void StatusNotifier::setItemIsMenu(bool on) {
  itemIsMenu_ = on;
  if (skeleton_) qvn_dbus_status_notifier_item_set_item_is_menu(skeleton_, on);
}

// Returns a floating reference that the receiving setter or g_variant_new takes over. Without an
// icon the array is empty but keeps its type, so both users can pass it on unchanged.
GVariant* StatusNotifier::pixmaps() const {
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("a(iiay)"));
  if (icon_) {
    // Copies the bytes, so the value does not depend on icon_ afterwards. The array has to agree
    // with the size sent beside it: 22 by 22 pixels at four bytes each make 1936 bytes.
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, icon_->argb.data(), icon_->argb.size(), 1);
    g_variant_builder_add(&b, "(ii@ay)", icon_->width, icon_->height, bytes);
  }
  return g_variant_builder_end(&b);
}

}  // namespace qvn
