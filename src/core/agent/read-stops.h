// When the page text of a site must not reach the agent without the user's yes.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

namespace qvn::AgentRules {

// Most characters of page text handed over by one read.
inline constexpr int maxReadChars = 200000;

// "password" unless that value is the Boolean false, then "card" likewise; a
// missing value (nullptr) or one of another kind counts as present.
std::vector<std::string> readStops(const nlohmann::json* password, const nlohmann::json* card);

// The confirmation's message for the stops on a page of `host` ("" for none).
std::string readConfirmMessage(const std::string& host, const std::vector<std::string>& stops);

// The refusal note's reason of a withheld read: "STOPPED_READ:password,card".
std::string stoppedReadReason(const std::vector<std::string>& stops);

}  // namespace qvn::AgentRules
