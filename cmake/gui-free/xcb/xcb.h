// Stands in for <xcb/xcb.h> in the GUI-free layers (base, core, selfcheck).
#error "layer rule: GUI-free code includes <xcb/xcb.h>: move this code to src/desktop/"
