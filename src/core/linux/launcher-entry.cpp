#include "core/linux/launcher-entry.h"

namespace qvn {

LauncherEntry::LauncherEntry(std::string desktopEntry) : uri_("application://" + desktopEntry + ".desktop") {
  GError* err = nullptr;
  bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
  g_clear_error(&err);
}

LauncherEntry::~LauncherEntry() {
  if (bus_) g_object_unref(bus_);
}

void LauncherEntry::setCount(std::optional<std::uint32_t> count) {
  if (sent_ && count == count_) return;
  count_ = count;
  send();
}

std::optional<std::string> LauncherEntry::label() const {
  if (!count_) return std::nullopt;
  return std::to_string(*count_);
}

void LauncherEntry::send() {
  if (!bus_) return;
  sent_ = true;
  GVariantBuilder props;
  g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&props, "{sv}", "count", g_variant_new_int64(count_.value_or(0)));
  g_variant_builder_add(&props, "{sv}", "count-visible", g_variant_new_boolean(count_.has_value()));
  g_dbus_connection_emit_signal(bus_, nullptr, "/com/canonical/unity/launcherentry/quorvani",
                                "com.canonical.Unity.LauncherEntry", "Update",
                                g_variant_new("(sa{sv})", uri_.c_str(), &props), nullptr);
}

}  // namespace qvn
