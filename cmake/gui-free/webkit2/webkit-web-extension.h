// Stands in for <webkit2/webkit-web-extension.h> in the GUI-free layers (base, core, selfcheck).
#error "layer rule: GUI-free code includes <webkit2/webkit-web-extension.h>: move this code to src/desktop/"
