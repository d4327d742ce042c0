// Stands in for <X11/Xutil.h> in the GUI-free layers (base, core, selfcheck).
#error "layer rule: GUI-free code includes <X11/Xutil.h>: move this code to src/desktop/"
