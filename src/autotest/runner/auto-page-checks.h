// The bridge checks that are decided from window.__qa alone, as the runner read
// it once after the page reported done: what the page found of the page-side
// bridge (pageSeesBridge) and what its two iframes found (framesRefused).
#pragma once

#include <nlohmann/json.hpp>

#include "autotest/runner/auto-record.h"

namespace qvn::AutoTest {

// The shell kind label that bridge.js reports to the page.
inline constexpr const char* shellKind = "linux";

// A missing member, or one of another kind, makes its check false.
void pageBridgeChecks(Record& record, const nlohmann::json& qa);

// An iframe that never reported (an empty object) passes nothing.
void frameChecks(Record& record, const nlohmann::json& qa);

}  // namespace qvn::AutoTest
