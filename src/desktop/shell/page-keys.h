// Keys go to the page first, as in a browser: while a web view has the
// focus, a key press reaches it before the menus' shortcuts, and only a key
// the page left unhandled (WebKit hands it back to the window) goes on to
// the shortcuts, the menu bar and the window's own keys. Elsewhere GTK's
// order stands.
#pragma once

#include <gtk/gtk.h>

namespace qvn::PageKeys {

// For the life of `window`.
void install(GtkWindow* window);

}  // namespace qvn::PageKeys
