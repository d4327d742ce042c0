// Stands in for <gtk/gtk.h> in the GUI-free layers (base, core, selfcheck).
#error "layer rule: GUI-free code includes <gtk/gtk.h>: move this code to src/desktop/"
