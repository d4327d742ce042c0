// Stands in for <X11/Xatom.h> in the GUI-free layers (base, core, selfcheck).
#error "layer rule: GUI-free code includes <X11/Xatom.h>: move this code to src/desktop/"
