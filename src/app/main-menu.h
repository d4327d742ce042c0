// The main menu bar and the application actions behind it.
#pragma once

#include <gtk/gtk.h>

#include "shell/shell.h"

namespace qvn::MainMenu {

// Installs the actions and the menu bar on the application.
void install(GtkApplication* app, Shell& shell);

// An item that sends `id` to the presence's menu dispatch.
GMenuItem* identified(const char* title, const char* id);

}  // namespace qvn::MainMenu
