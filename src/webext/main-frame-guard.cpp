#include "webext/main-frame-guard.h"

#include "core/rules/url-rules.h"
#include "core/rules/url.h"

namespace qvn::MainFrameGuard {
namespace {

std::string* gOrigin = nullptr;

// The page's address is the main frame's provisional one while its main
// resource is requested, and a redirect of that resource answers from it.
bool mainResource(WebKitWebPage* page, WebKitURIRequest* request, WebKitURIResponse* redirect) {
  const char* page_uri = webkit_web_page_get_uri(page);
  const char* asked = redirect ? webkit_uri_response_get_uri(redirect) : webkit_uri_request_get_uri(request);
  return page_uri && asked && g_strcmp0(page_uri, asked) == 0;
}

// Cancelling the request would make WebKit load an empty page in its place;
// our own scheme's failure leaves the page as it is, and the failed load
// names the address for the view to hand out.
gboolean onSendRequest(WebKitWebPage* page, WebKitURIRequest* request, WebKitURIResponse* redirect, gpointer) {
  const char* uri = webkit_uri_request_get_uri(request);
  if (!uri || !mainResource(page, request, redirect)) return FALSE;
  const std::string address = Rules::rfcForm(uri);
  if (!Rules::mainRequestRefused(address, *gOrigin)) return FALSE;
  webkit_uri_request_set_uri(request, Rules::refusedURL(address).c_str());
  return FALSE;
}

void onPageCreated(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "send-request", G_CALLBACK(onSendRequest), nullptr);
}

}  // namespace

void install(WebKitWebExtension* extension, std::string origin) {
  gOrigin = new std::string(std::move(origin));
  g_signal_connect(extension, "page-created", G_CALLBACK(onPageCreated), nullptr);
}

}  // namespace qvn::MainFrameGuard
