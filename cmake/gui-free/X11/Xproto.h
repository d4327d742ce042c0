// Stands in for <X11/Xproto.h> in the GUI-free layers (base, core, selfcheck).
#error "layer rule: GUI-free code includes <X11/Xproto.h>: move this code to src/desktop/"
