// Bounded polling of a condition: the only way the scripted self-check waits.
#pragma once

#include <functional>

#include "autotest/runner/auto-task.h"

namespace qvn::AutoTest {

inline constexpr std::chrono::milliseconds pollInterval{100};

// Tries `condition` until it gives true or `seconds` have passed, sleeping
// pollInterval between tries, and tries once more after the deadline: a
// condition that turns true during the last sleep is still seen. A time-out
// gives false and says nothing; the caller records the check.
Task<bool> until(double seconds, std::function<Task<bool>()> condition);
Task<bool> until(double seconds, std::function<bool()> condition);

// 1.5 s for the page to catch up after a step.
Task<> settle();

}  // namespace qvn::AutoTest
