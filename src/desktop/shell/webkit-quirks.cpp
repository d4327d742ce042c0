/*
 * Small wrappers that turn what WebKit reports into the answers the navigation and permission
 * rules judge by; they keep no state.
 */
#include "desktop/shell/webkit-quirks.h"

#include "base/text.h"
#include "core/rules/url.h"

namespace qvn::WebKitQuirks {

std::string address(const char* webkitURI) { return webkitURI ? Rules::rfcForm(webkitURI) : std::string(); }

bool isMainFrameArrival(WebKitResponsePolicyDecision* decision) {
  return webkit_response_policy_decision_is_main_frame_main_resource(decision);
}

bool replacesAnyFrame(const std::string& address) {
  auto c = Rules::comps(address);
  if (!c || !c->scheme || Text::asciiLower(*c->scheme) != "about") return false;
  // "ABOUT:blank" gives true. The exception is matched letter by letter, so "about:SRCDOC" gives
  // true as well.
  return address != "about:srcdoc";
}

std::string fileChooserAsker(const std::optional<std::string>& lastReport) { return lastReport.value_or(""); }

const char* permissionRequester(WebKitWebView* view) { return webkit_web_view_get_uri(view); }

}  // namespace qvn::WebKitQuirks
