// Stands in for <gdk/gdkx.h> in the GUI-free layers (base, core, selfcheck).
#error "layer rule: GUI-free code includes <gdk/gdkx.h>: move this code to src/desktop/"
