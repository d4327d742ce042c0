// Stands in for <webkit2/webkit2.h> in the GUI-free layers (base, core, selfcheck).
#error "layer rule: GUI-free code includes <webkit2/webkit2.h>: move this code to src/desktop/"
