// Stands in for <gdk-pixbuf/gdk-pixbuf.h> in the GUI-free layers (base, core, selfcheck).
#error "layer rule: GUI-free code includes <gdk-pixbuf/gdk-pixbuf.h>: move this code to src/desktop/"
