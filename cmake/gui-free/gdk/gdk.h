// Stands in for <gdk/gdk.h> in the GUI-free layers (base, core, selfcheck).
#error "layer rule: GUI-free code includes <gdk/gdk.h>: move this code to src/desktop/"
