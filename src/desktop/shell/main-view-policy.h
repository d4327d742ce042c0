// What the main view may load and open: navigation, new windows, image
// previews, microphone and file panels.
#pragma once

#include "desktop/shell/shell.h"

namespace qvn::MainViewPolicy {

// Connects the policy handlers to the shell's main view.
void install(Shell& shell);

}  // namespace qvn::MainViewPolicy
