// Scenario groups of the page bridge: what the page sees of it (a), status and
// page-loaded reaching the shell (b), and the gate against frames (c).
#pragma once

#include "autotest/runner/auto-page-checks.h"
#include "autotest/auto-test.h"

namespace qvn::AutoTest {

// The page-world expression of the native post function that the web-process
// extension defines in every frame: takes {cmd, args}, gives a promise.
inline constexpr const char* nativePost = "window.webkit.messageHandlers.qvn.postMessage";

Task<> pageSeesBridge(Run& run);
Task<> statusReachesShell(Run& run);
Task<> framesRefused(Run& run);

}  // namespace qvn::AutoTest
