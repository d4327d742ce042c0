// Stands in for <libsoup/soup.h> in the GUI-free layers (base, core, selfcheck).
#error "layer rule: GUI-free code includes <libsoup/soup.h>: move this code to src/desktop/"
