// SIGTERM, SIGINT and SIGHUP (session logout, Ctrl+C in a terminal) quit the
// way the quit command does, so the clean-up runs and the exit status is 0.
#pragma once

#include <gio/gio.h>

namespace qvn::QuitSignals {

// Routes the three signals to the application's "quit" action.
void install(GApplication* app);

}  // namespace qvn::QuitSignals
