// Stands in for <wayland-client.h> in the GUI-free layers (base, core, selfcheck).
#error "layer rule: GUI-free code includes <wayland-client.h>: move this code to src/desktop/"
