// The program's command-line options, parsed by GApplication itself: --help,
// --version and unknown options are answered in the launching process, before
// any window or bus name, so they never reach a running copy.
#pragma once

#include <gio/gio.h>

namespace qvn::CommandLine {

// Registers the options and the local answer to --version.
void install(GApplication* app);

// Whether the launch asked to start without showing the window.
bool hidden(GApplicationCommandLine* cmdline);

}  // namespace qvn::CommandLine
