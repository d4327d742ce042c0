/*
 * Makes a page expression's outcome plain data: callScript catches a throw or rejection in the
 * page, callResult gives the answer a fixed shape, and errCode and okObject read from it.
 */
#include "autotest/runner/agent-call.h"

namespace qvn::AgentTest {

std::string callScript(const std::string& expression) {
  return "try { return { ok: await (" + expression +
         ") ?? null } } catch (e) { return { err: String(e && e.message || e) } }";
}

nlohmann::json callResult(const std::optional<nlohmann::json>& value) {
  if (value && value->is_object()) return *value;
  return {{"err", "(js failed)"}};
}

std::string errCode(const nlohmann::json& result) {
  if (!result.is_object()) return "(none)";
  auto it = result.find("err");
  if (it == result.end() || !it->is_string()) return "(none)";
  const auto& text = it->get_ref<const std::string&>();
  // "denied: no access" gives "denied"; without a colon, find returns npos and substr keeps the
  // whole text.
  return text.substr(0, text.find(':'));
}

nlohmann::json okObject(const nlohmann::json& result) {
  if (result.is_object()) {
    auto it = result.find("ok");
    if (it != result.end() && it->is_object()) return *it;
  }
  return nlohmann::json::object();
}

}  // namespace qvn::AgentTest
