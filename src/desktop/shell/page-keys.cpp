#include "desktop/shell/page-keys.h"

#include <webkit2/webkit2.h>

#include <algorithm>
#include <deque>

namespace qvn::PageKeys {
namespace {

struct Sent {
  guint32 time;
  guint16 code;
  guint state;
  guint keyval;
  bool operator==(const Sent&) const = default;
};

// Presses handed to a page and not yet answered. A page that handles a key
// never hands it back, so the oldest are forgotten.
struct Pending {
  std::deque<Sent> sent;
};

constexpr std::size_t kPendingMax = 32;

Sent of(const GdkEventKey* e) { return {e->time, e->hardware_keycode, e->state, e->keyval}; }

bool takeBack(Pending& p, const GdkEventKey* e) {
  auto it = std::find(p.sent.begin(), p.sent.end(), of(e));
  if (it == p.sent.end()) return false;
  p.sent.erase(it);
  return true;
}

GtkWidget* menuBarOf(GtkWindow* window) {
  GtkWidget* found = nullptr;
  gtk_container_forall(
      GTK_CONTAINER(window),
      [](GtkWidget* w, gpointer out) {
        if (GTK_IS_MENU_BAR(w)) *static_cast<GtkWidget**>(out) = w;
      },
      &found);
  return found;
}

// The menu bar's key of the settings (F10 by default) opens its first menu.
bool openMenuBar(GtkWindow* window, const GdkEventKey* e) {
  GtkWidget* bar = menuBarOf(window);
  if (!bar || !gtk_widget_is_drawable(bar)) return false;
  gchar* accel = nullptr;
  g_object_get(gtk_widget_get_settings(bar), "gtk-menu-bar-accel", &accel, nullptr);
  guint key = 0;
  GdkModifierType mods{};
  if (accel) gtk_accelerator_parse(accel, &key, &mods);
  g_free(accel);
  const GdkModifierType held = GdkModifierType(e->state & gtk_accelerator_get_default_mod_mask());
  if (key == 0 || gdk_keyval_to_lower(e->keyval) != gdk_keyval_to_lower(key) || held != mods) return false;
  gtk_menu_shell_select_first(GTK_MENU_SHELL(bar), FALSE);
  return true;
}

gboolean onKeyPress(GtkWidget* widget, GdkEventKey* event, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  GtkWindow* window = GTK_WINDOW(widget);
  GtkWidget* focus = gtk_window_get_focus(window);
  if (!focus || !WEBKIT_IS_WEB_VIEW(focus)) return FALSE;
  if (!takeBack(*pending, event)) {
    // First the page; WebKit answers later and hands back what it left.
    pending->sent.push_back(of(event));
    if (pending->sent.size() > kPendingMax) pending->sent.pop_front();
    return gtk_window_propagate_key_event(window, event);
  }
  // A key the page left: the view lets this one pass (its bindings only),
  // then the shortcuts, the menu bar and the window's bindings, in GTK's
  // order. It never goes back to the page, which would hand it back again.
  if (!gtk_window_propagate_key_event(window, event) && !gtk_window_activate_key(window, event) &&
      !openMenuBar(window, event))
    gtk_bindings_activate_event(G_OBJECT(window), event);
  return TRUE;
}

}  // namespace

void install(GtkWindow* window) {
  g_signal_connect_data(
      window, "key-press-event", G_CALLBACK(onKeyPress), new Pending,
      +[](gpointer p, GClosure*) { delete static_cast<Pending*>(p); }, G_CONNECT_DEFAULT);
}

}  // namespace qvn::PageKeys
