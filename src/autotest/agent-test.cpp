/*
 * Wraps page expressions in a script and turns the outcome into JSON, and runs the groups in turn
 * on one shared Run.
 */
#include "autotest/agent-test.h"

namespace qvn::AgentTest {

Task<nlohmann::json> call(Run& run, std::string expression) {
  auto value = co_await AutoTest::js(run.shell, callScript(expression));
  co_return callResult(value);
}

Task<> run(Run& run) {
  for (const AutoTest::Group& g : groups()) {
    try {
      co_await g.body(run);
    } catch (const std::exception& e) {
      run.note(std::string("error_") + g.letter, e.what());
    }
  }
}

}  // namespace qvn::AgentTest
