// The few worker threads that run the folder tools' file work. A page may ask
// for hundreds of large reads at once: they wait in a queue instead of each
// getting a thread, and each worker keeps at most one finished result alive
// until the main thread has taken it, so memory stays bounded. Work stuck in
// the kernel (a stalled network or FUSE mount) is answered after its time
// limit; its thread is written off and replaced, up to a fixed number.
#pragma once

#include <cstddef>
#include <functional>

#include "core/assistants/answer.h"

namespace qvn::FolderWorkers {

inline constexpr std::size_t workers = 2;
// Threads in all, written-off ones included; beyond it new work waits.
inline constexpr std::size_t maxThreads = 8;

// Runs `work` on a worker; `then` runs on the main thread with its answer, or
// with `late` when the work has not ended `seconds` after it started.
void run(std::function<Answer()> work, double seconds, Answer late, AnswerDone then);

}  // namespace qvn::FolderWorkers
