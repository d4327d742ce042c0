// Compiled by the layer-guard tests as if it were GUI-free code: every
// variant but the plain one must fail to compile.
#if defined(QVN_PROBE_gtk)
#include <gtk/gtk.h>
#elif defined(QVN_PROBE_webkit)
#include <webkit2/webkit2.h>
#elif defined(QVN_PROBE_x11)
#include <X11/Xlib.h>
#elif defined(QVN_PROBE_desktop)
#include "desktop/shell/shell.h"
#endif
int qvnLayerProbe() { return 0; }
