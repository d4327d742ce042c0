#include "desktop/shell/capture-sender.h"

#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>

#include "core/shell/capture-input.h"
#include "core/shell/capture.h"

namespace qvn::CaptureSender {
namespace {

std::optional<std::string>& pending() {
  static std::optional<std::string> text;
  return text;
}

std::string selection(GdkAtom which) {
  GtkClipboard* clip = gtk_clipboard_get(which);
  gchar* text = clip ? gtk_clipboard_wait_for_text(clip) : nullptr;
  if (!text) return {};
  std::string t = Capture::clean(text);
  g_free(text);
  return t;
}

}  // namespace

std::string collect() {
  // A launcher's /dev/null or a terminal is no piped text. Piped input is
  // the whole answer: with nothing in it, a selection that another program
  // holds (a copied password, say) must not go in its place.
  if (CaptureInput::piped(STDIN_FILENO)) return CaptureInput::read(STDIN_FILENO);
  if (!gtk_init_check(nullptr, nullptr)) return {};
  std::string t = selection(GDK_SELECTION_PRIMARY);
  return t.empty() ? selection(GDK_SELECTION_CLIPBOARD) : t;
}

int run(GApplication* app) {
  std::string text = collect();
  if (text.empty()) {
    std::fprintf(stderr, "文を受け取れませんでした\n");
    return 1;
  }
  GError* err = nullptr;
  if (!g_application_register(app, nullptr, &err)) {
    std::fprintf(stderr, "[qvn] %s\n", err ? err->message : "register");
    g_clear_error(&err);
    return 1;
  }
  if (!g_application_get_is_remote(app)) {
    pending() = std::move(text);
    return -1;
  }
  // As bytes: a D-Bus string stops at U+0000, which the text may hold.
  g_action_group_activate_action(G_ACTION_GROUP(app), action,
                                 g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, text.data(), text.size(), 1));
  if (GDBusConnection* bus = g_application_get_dbus_connection(app))
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
  return 0;
}

std::optional<std::string> takePending() {
  auto t = std::move(pending());
  pending().reset();
  return t;
}

}  // namespace qvn::CaptureSender
