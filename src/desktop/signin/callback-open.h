// How the browser's callback address reaches the running copy: the desktop
// launches our program with the address, that launch hands its command line
// to the running copy, which opens the address through GApplication "open".
#pragma once

#include <gio/gio.h>

namespace qvn {

class Shell;

namespace CallbackOpen {

// Lets the application open addresses and sends those of the callback scheme
// to the shell's sign-in session.
void install(GApplication* app, Shell& shell);

// Opens the command line's callback addresses; true when it carried any.
bool forward(GApplication* app, GApplicationCommandLine* cmdline);

}  // namespace CallbackOpen
}  // namespace qvn
