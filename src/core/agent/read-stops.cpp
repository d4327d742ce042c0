/*
 * Decides which fields stop a page read and words the results: the stop list feeds both the user's
 * question and the refusal reason.
 */
#include "core/agent/read-stops.h"

#include <nlohmann/json.hpp>

namespace qvn::AgentRules {
namespace {

// Null, the string "false" and the number 0 all give false here, so an unclear report leaves the
// stop in place.
bool cleared(const nlohmann::json* v) { return v && v->is_boolean() && !v->get<bool>(); }

}  // namespace

std::vector<std::string> readStops(const nlohmann::json* password, const nlohmann::json* card) {
  std::vector<std::string> stops;
  if (!cleared(password)) stops.push_back("password");
  if (!cleared(card)) stops.push_back("card");
  return stops;
}

std::string readConfirmMessage(const std::string& host, const std::vector<std::string>& stops) {
  std::string names;
  for (std::size_t i = 0; i < stops.size(); ++i) {
    if (i) names += "と";
    // Both stops give "パスワードとカード番号"; a name other than "card" is worded as the password.
    names += stops[i] == "card" ? "カード番号" : "パスワード";
  }
  return (host.empty() ? std::string("このページ") : host) + "には" + names +
         "の欄があります。入力した値は読みませんが、画面に出ている文字（名前や住所が出ていることがあります）を材料とし"
         "て AI に送ります。";
}

std::string stoppedReadReason(const std::vector<std::string>& stops) {
  std::string reason = "STOPPED_READ:";
  for (std::size_t i = 0; i < stops.size(); ++i) reason += (i ? "," : "") + stops[i];
  return reason;
}

}  // namespace qvn::AgentRules
