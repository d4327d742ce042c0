// WebKitGTK behaviours we work around, all in this file. Each entry names the
// WebKitGTK version it was seen on (webkit2gtk-4.1) and what would let the
// workaround go; callers use these functions instead of repeating the trick.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace qvn::WebKitQuirks {

// Raw characters in reported addresses. Seen on 2.50.6:
// webkit_uri_request_get_uri and webkit_web_view_get_uri give "|", "^", "[",
// "{", "\" in a query and a second "#" as typed, which RFC 3986 readers (our
// address rules) refuse. The address goes through Rules::rfcForm, which
// escapes them outside the authority ("" for no address). Goes when WebKit
// reports RFC 3986 text; rfcForm then changes nothing it is given.
std::string address(const char* webkitURI);

// Main-frame arrivals decided on the response. Seen on 2.50.6: the navigation
// action of "decide-policy" does not say which frame it loads, and sub-frames
// may load anything, while the response decision knows the main frame's main
// resource. So navigation actions pass (mail links aside) and the main frame's
// address is judged here, on its response. Goes when the navigation action
// names its target frame.
bool isMainFrameArrival(WebKitResponsePolicyDecision* decision);

// Permission requests that name no frame. Seen on 2.50.6: "permission-request"
// carries neither the requesting frame nor its origin. The request stands for
// the view's page: the address whose origin is judged is the main frame's.
// Goes when the request carries the requesting frame's security origin.
const char* permissionRequester(WebKitWebView* view);

}  // namespace qvn::WebKitQuirks
