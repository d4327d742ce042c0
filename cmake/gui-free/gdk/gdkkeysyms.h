// Stands in for <gdk/gdkkeysyms.h> in the GUI-free layers (base, core, selfcheck).
#error "layer rule: GUI-free code includes <gdk/gdkkeysyms.h>: move this code to src/desktop/"
