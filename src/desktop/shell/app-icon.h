// The program's icon for its windows and its About box: the icon theme's
// entry of the installed program by name, so the desktop matches it with the
// launcher; for a run from the build tree, or where no theme has it, the icon
// files among the program's resources.
#pragma once

#include <gtk/gtk.h>

namespace qvn::AppIcon {

// Makes it the default icon of every window of the program.
void install();

// Shows the About box with the icon as its logo.
void showAbout(GtkWindow* parent, const char* programName, const char* version);

}  // namespace qvn::AppIcon
