// Blocking work on a worker thread whose result is handed back to the GLib
// main context (the main thread), as every component does with UI state.
#pragma once

#include <functional>

namespace qvn {

// Runs `work` on a new detached thread, then `then` on the default main context.
void offMain(std::function<void()> work, std::function<void()> then);

// Queues `fn` on the default main context.
void toMain(std::function<void()> fn);

}  // namespace qvn
