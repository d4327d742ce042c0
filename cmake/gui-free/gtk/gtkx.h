// Stands in for <gtk/gtkx.h> in the GUI-free layers (base, core, selfcheck).
#error "layer rule: GUI-free code includes <gtk/gtkx.h>: move this code to src/desktop/"
