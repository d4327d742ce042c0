// Blocking work on a worker thread whose result is handed back to the GLib
// main context (the main thread), as every component does with UI state.
#pragma once

#include <functional>

namespace qvn {

// Runs `work` on a new detached thread, then `then` on the default main context.
void offMain(std::function<void()> work, std::function<void()> then);

// Queues `fn` on the default main context at a GLib priority (0 is
// G_PRIORITY_DEFAULT). Bulky results go lower, so that input, redraws and
// other messages waiting at the same time are served before them.
void toMain(std::function<void()> fn, int priority = 0);

}  // namespace qvn
