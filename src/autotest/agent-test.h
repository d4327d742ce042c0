// The agent tools' part of the scripted self-check: its groups (the folders,
// m, then the site browser, n) run one after another on the run's record,
// through the page-side agent API the way a real page calls it.
//
// A group of it is a function `Task<> group(AutoTest::Run&)` listed in
// agent-groups.cpp; it uses call() for every page step and AutoTest::until
// with agentWait for its waits.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "autotest/auto-groups.h"
#include "autotest/auto-test.h"
#include "autotest/runner/agent-call.h"
#include "autotest/runner/auto-helpers.h"

namespace qvn::AgentTest {

using AutoTest::Run;
using AutoTest::Task;

// Every wait of the agent groups.
inline constexpr double agentWait = 5;

// The agent groups in their order.
const std::vector<AutoTest::Group>& groups();

// Runs the groups in order; a group that throws leaves a note and the next runs.
Task<> run(Run& run);

// Awaits the expression in the main view's page: {"ok": value} (null for
// nothing) or {"err": message}; {"err": "(js failed)"} when the script itself fails.
Task<nlohmann::json> call(Run& run, std::string expression);

// A text as a JSON string literal for splicing into a script.
inline std::string lit(std::string_view text) { return AutoTest::literal(text); }

}  // namespace qvn::AgentTest
