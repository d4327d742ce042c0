// The agent groups' one door into the page: an expression of the page-side
// agent API wrapped so that its outcome always comes back as a dictionary.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace qvn::AgentTest {

// The script that awaits the expression: {ok: value ?? null} or {err: message}.
std::string callScript(const std::string& expression);

// The script's value as call() gives it: the dictionary it returned, else
// {"err": "(js failed)"}.
nlohmann::json callResult(const std::optional<nlohmann::json>& value);

// The text of "err" before its first ":" (all of it without one); "(none)"
// when "err" is missing or not text.
std::string errCode(const nlohmann::json& result);

// The "ok" value when it is a dictionary, else an empty one.
nlohmann::json okObject(const nlohmann::json& result);

}  // namespace qvn::AgentTest
