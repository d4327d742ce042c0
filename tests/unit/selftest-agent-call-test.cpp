/*
 * Checks how a script call's reply becomes a JSON object with ok or err, and how the error code
 * and the ok object are read from it.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "autotest/runner/agent-call.h"

namespace qvn::AgentTest {
namespace {

using Json = nlohmann::json;

TEST(AgentCall, ErrCodeIsTheTextBeforeTheFirstColon) {
  const std::pair<Json, std::string> cases[] = {
      {{{"err", "RANGE: 範囲が正しくありません"}}, "RANGE"},
      {{{"err", "no colon here"}}, "no colon here"},
      {{{"err", ":x"}}, ""},
      {{{"ok", 1}}, "(none)"},
      {{{"err", 5}}, "(none)"},
      {Json::array(), "(none)"},
      {callResult(std::nullopt), "(js failed)"},
      {callResult(Json("text")), "(js failed)"},
  };
  for (const auto& [result, want] : cases) EXPECT_EQ(errCode(result), want) << result.dump();
}

TEST(AgentCall, ResultsAndTheirOkValue) {
  EXPECT_EQ(callResult(Json{{"ok", nullptr}}), (Json{{"ok", nullptr}}));
  EXPECT_EQ(okObject(Json{{"ok", {{"id", "x"}}}}), (Json{{"id", "x"}}));
  EXPECT_EQ(okObject(Json{{"ok", Json::array()}}), Json::object());
  EXPECT_EQ(callScript("f()"),
            "try { return { ok: await (f()) ?? null } } catch (e) { return { err: String(e && e.message || e) } }");
}

}  // namespace
}  // namespace qvn::AgentTest
