// How the browser's callback address reaches the running copy: the desktop
// launches our program with the address, that launch hands its command line
// to the running copy, which opens the address through GApplication "open".
#pragma once

#include <gio/gio.h>

#include <functional>
#include <string>

namespace qvn::CallbackOpen {

// Lets the application open addresses and hands those of the callback scheme
// to `opened` (the sign-in session's); kept for the application's life.
void install(GApplication* app, std::function<void(const std::string& uri)> opened);

// Opens the command line's callback addresses; true when it carried any.
bool forward(GApplication* app, GApplicationCommandLine* cmdline);

}  // namespace qvn::CallbackOpen
