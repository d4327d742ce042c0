// The main menu bar and the application actions behind it.
#pragma once

#include <gtk/gtk.h>

namespace qvn {
class Shell;
}

namespace qvn::MainMenu {

// Installs the actions and the menu bar on the application.
void install(GtkApplication* app, Shell& shell);

}  // namespace qvn::MainMenu
