// Stands in for <cairo/cairo.h> in the GUI-free layers (base, core, selfcheck).
#error "layer rule: GUI-free code includes <cairo/cairo.h>: move this code to src/desktop/"
