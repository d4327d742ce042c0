/*
 * Publishes a count badge as Update signals from an object on the session bus. The constructor
 * connects and exports that object; when either step fails, skeleton_ stays null and send() does
 * nothing, while label() still gives the stored count.
 */
#include "core/linux/launcher-entry.h"

#include "dbus/launcher-entry.h"

namespace qvn {
namespace {

constexpr const char* kLauncherPath = "/com/canonical/unity/launcherentry/quorvani";

}  // namespace

LauncherEntry::LauncherEntry(std::string desktopEntry) : uri_("application://" + desktopEntry + ".desktop") {
  GError* err = nullptr;
  bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
  if (!bus_) {
    g_clear_error(&err);
    return;
  }
  skeleton_ = qvn_dbus_launcher_entry_skeleton_new();
  if (!g_dbus_interface_skeleton_export(G_DBUS_INTERFACE_SKELETON(skeleton_), bus_, kLauncherPath, &err)) {
    g_clear_error(&err);
    g_clear_object(&skeleton_);
  }
}

LauncherEntry::~LauncherEntry() {
  if (skeleton_) {
    g_dbus_interface_skeleton_unexport(G_DBUS_INTERFACE_SKELETON(skeleton_));
    g_object_unref(skeleton_);
  }
  if (bus_) g_object_unref(bus_);
}

void LauncherEntry::setCount(std::optional<std::uint32_t> count) {
  // Without sent_, a first call with nothing would equal the initial count_ and be skipped. send()
  // sets it only when there is a skeleton.
  if (sent_ && count == count_) return;
  count_ = count;
  send();
}

std::optional<std::string> LauncherEntry::label() const {
  if (!count_) return std::nullopt;
  return std::to_string(*count_);
}

void LauncherEntry::send() {
  if (!skeleton_) return;
  sent_ = true;
  GVariantBuilder props;
  g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
  // No count goes out as 0 with count-visible false; a real count of 0 goes out as 0 with
  // count-visible true.
  g_variant_builder_add(&props, "{sv}", "count", g_variant_new_int64(count_.value_or(0)));
  g_variant_builder_add(&props, "{sv}", "count-visible", g_variant_new_boolean(count_.has_value()));
  qvn_dbus_launcher_entry_emit_update(skeleton_, uri_.c_str(), g_variant_builder_end(&props));
}

}  // namespace qvn
