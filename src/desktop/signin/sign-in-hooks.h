// What the sign-in handoff needs of the running application.
#pragma once

#include "core/signin/sign-in.h"

namespace qvn {

class Shell;

// Files in the data folder, events through the shell's emitter, the window
// brought forward, sessions in the user's browser through the shell's WebAuth.
SignInHooks signInHooks(Shell& shell);

}  // namespace qvn
