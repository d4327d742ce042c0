/*
 * Asks GDK for each monitor's work area afresh at every call.
 */
#include "desktop/shell/work-areas.h"

#include <gtk/gtk.h>

namespace qvn::WorkAreas {

Screens current() {
  Screens s;
  GdkDisplay* display = gdk_display_get_default();
  // Without a display the list is empty while main is 0, so check the list before indexing it.
  if (!display) return s;
  GdkMonitor* primary = gdk_display_get_primary_monitor(display);
  int n = gdk_display_get_n_monitors(display);
  for (int i = 0; i < n; ++i) {
    GdkMonitor* m = gdk_display_get_monitor(display, i);
    GdkRectangle wa;
    gdk_monitor_get_workarea(m, &wa);
    // With no primary monitor main stays 0, the first one.
    if (m == primary) s.main = static_cast<std::size_t>(i);
    s.areas.push_back({double(wa.x), double(wa.y), double(wa.width), double(wa.height)});
  }
  return s;
}

}  // namespace qvn::WorkAreas
