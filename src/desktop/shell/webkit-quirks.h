// WebKitGTK behaviours we work around, all in this file. Each entry names the
// WebKitGTK version it was seen on (webkit2gtk-4.1), what would let the
// workaround go and, where there is one, the upstream bug; callers use these
// functions instead of repeating the trick. "Target frame" below is WebKit bug
// 315275 (webkit_navigation_action_is_for_main_frame), proposed upstream and in
// no release yet, so there is no runtime version to gate those entries on.
#pragma once

#include <webkit2/webkit2.h>

#include <optional>
#include <string>

namespace qvn::WebKitQuirks {

// Raw characters in reported addresses. Seen on 2.50.6:
// webkit_uri_request_get_uri and webkit_web_view_get_uri give "|", "^", "[",
// "{", "\" in a query and a second "#" as typed, which RFC 3986 readers (our
// address rules) refuse. The address goes through Rules::rfcForm, which
// escapes them outside the authority ("" for no address). Goes when WebKit
// reports RFC 3986 text; rfcForm then changes nothing it is given.
std::string address(const char* webkitURI);

// Main frames known too late. Seen on 2.50.6: the navigation action of
// "decide-policy" names no target frame (webkit_navigation_action_get_frame_name
// is the link's target attribute, NULL for scripts and forms; type and user
// gesture are the same for a frame and for the main frame), and the response
// decision, which knows the main frame's main resource, comes after the
// request was sent, a form's body included. GNOME Web (web-application mode)
// judges every link click and user-gesture navigation as if it were the main
// frame's and lets scripted ones through; that would send other sites' frames
// outside on a click and still let a script or a form reach another origin.
// So, on the main view:
// - the web-process extension's "send-request" sees the main frame's main
//   resource before it leaves: the page's address is then the main frame's
//   provisional one (a redirect answers from it). A request there to another
//   origin is rewritten to Rules::refusedURL, which our own scheme fails
//   (returning TRUE there would load about:blank in the main frame instead);
//   the failed load hands the address out (main-view-policy.cpp);
// - what loads without a request is judged as follows;
// - after a refused main-frame load the page keeps that address until the
//   next main-frame load: a frame or subresource asking for exactly that
//   address meanwhile is refused too (nothing is handed out for it).
// Goes when the navigation action names its target frame.
bool isMainFrameArrival(WebKitResponsePolicyDecision* decision);

// Addresses that replace a document without a request or a response. Seen on
// 2.50.6: about: addresses load at once as empty documents, with no response
// decision and no request, so a main frame going there is known only at the
// navigation action. They are refused in every frame: a frame keeps the empty
// document every frame starts with, and its load event still fires.
// "about:srcdoc" passes, since srcdoc frames load it: a main frame sent there
// is left empty (known, not mended: nothing tells it from a srcdoc frame).
// Also seen on 2.50.6, without any decision reaching us: "javascript:" in the
// main frame runs as the page's own script, and "file:" from a web page is
// refused by WebKit itself; the page stays and nothing is recorded. Data and
// blob addresses get a response decision; mail links are let through and fail
// as "cannot show", which "load-failed" reports for the main frame only.
// Goes when the navigation action names its target frame.
bool replacesAnyFrame(const std::string& address);

// Permission requests that name no frame. Seen on 2.50.6: "permission-request"
// carries neither the requesting frame nor its origin. The request stands for
// the view's page: the address whose origin is judged is the main frame's.
// Goes when the request carries the requesting frame's security origin.
const char* permissionRequester(WebKitWebView* view);

// File panels that name no frame. Seen on 2.50.6: "run-file-chooser" carries
// neither the asking frame nor its origin, nor whether the page allows folders
// (webkitdirectory), so the panel offers files only. The web-process extension
// reports a frame's own origin just before it can ask: every click in it (a
// file field opens on a click in its own frame: the user's, a label's or a
// script's) and a script's showPicker. The request is judged on the last
// report, used once; without one the panel is refused. Goes when the request
// carries the asking frame's security origin.
std::string fileChooserAsker(const std::optional<std::string>& lastReport);

// Main-frame loads that fail before their response. Seen on 2.50.6: a load
// whose host cannot be reached gets no response decision, and the view's URI
// at "load-changed" STARTED may still be the previous page's. So such a load
// counts as a navigation of the origin when "load-failed" names it (its load
// watch runs from the load's start), and the view keeps its page instead of
// WebKit's error page. Goes with isMainFrameArrival.

// Moves a page makes while it loads are asked after its load finished. Seen on
// 2.50.6: a page that sets its location during its load (inline script,
// DOMContentLoaded handler, zero-second refresh) has that load stopped and
// reported FINISHED, and only then is the move's navigation decision asked;
// a sub-frame's move looks the same. So the site browser's open answers only
// after one round trip to the page's web process, counting its sub-frames
// (SiteOpenWatch, site-navigation.cpp): a refused move of a page without
// sub-frames is the main frame's. Goes when the navigation action names its
// target frame.

}  // namespace qvn::WebKitQuirks
