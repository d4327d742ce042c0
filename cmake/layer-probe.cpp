// Compiled by the layer-guard tests as if it were GUI-free code: every
// variant but the plain one must fail to compile, naming why.
#if defined(QVN_PROBE_gtk)
#include <gtk/gtk.h>
#elif defined(QVN_PROBE_webkit)
#include <webkit2/webkit2.h>
#elif defined(QVN_PROBE_x11)
#include <X11/Xlib.h>
#elif defined(QVN_PROBE_cairo)
#include <cairo/cairo.h>
#elif defined(QVN_PROBE_xcb)
#include <xcb/xcb.h>
#elif defined(QVN_PROBE_wayland)
#include <wayland-client.h>
#elif defined(QVN_PROBE_gtk_root)
#include <gtk-3.0/gtk/gtk.h>
#elif defined(QVN_PROBE_desktop)
#include "desktop/shell/shell.h"
#elif defined(QVN_PROBE_desktop_angled)
#include <desktop/shell/shell.h>
#elif defined(QVN_PROBE_autotest)
#include <autotest/auto-test.h>
#endif
int qvnLayerProbe() { return 0; }
