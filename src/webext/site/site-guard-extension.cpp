// Web-process side of the site browser: every request a site page sends
// (subresources, fetch, frames) passes the site browser's host rules, and a
// refused one is cancelled before it leaves the process. It defines no bridge.
#include <webkit2/webkit-web-extension.h>

#include <memory>
#include <string>
#include <vector>

#include "base/text.h"
#include "core/agent/site-rules.h"
#include "webext/frame-script.h"

namespace {

struct Guard {
  bool allowLoopback = false;
  qvn::Blocklist blocklist;
};

Guard* gGuard = nullptr;

bool refused(const char* uri) {
  if (!uri || !*uri) return false;
  std::string url = uri;
  std::string scheme = qvn::Text::asciiLower(url.substr(0, url.find(':')));
  // Pages may use their own data and blob addresses; nothing else but the web.
  if (scheme == "data" || scheme == "blob" || scheme == "about") return false;
  if (scheme == "ws" || scheme == "wss") url = (scheme == "ws" ? "http" : "https") + url.substr(scheme.size());
  return qvn::AgentRules::siteProblem(url, gGuard->allowLoopback, gGuard->blocklist, qvn::AgentRules::maxNavigationURL)
      .has_value();
}

gboolean onSendRequest(WebKitWebPage*, WebKitURIRequest* request, WebKitURIResponse*, gpointer) {
  if (!refused(webkit_uri_request_get_uri(request))) return FALSE;
  g_printerr("[qvn] site-request-refused\n");
  return TRUE;  // cancelled
}

void onPageCreated(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "send-request", G_CALLBACK(onSendRequest), nullptr);
}

// WebSocket connections do not pass send-request: the page world's
// constructor is wrapped in every frame before page scripts run. Everything
// the wrapper calls is captured then, and the address is made a string once:
// the text the rules judge is the text the real constructor gets.
void onWindowObjectCleared(WebKitScriptWorld* world, WebKitWebPage*, WebKitFrame* frame, gpointer) {
  JSCContext* ctx = webkit_frame_get_js_context_for_script_world(frame, world);
  JSCValue* check = jsc_value_new_function(
      // The string argument stays JavaScriptCore's: it frees it after the call.
      ctx, nullptr, G_CALLBACK(+[](const char* url) -> gboolean { return refused(url) ? TRUE : FALSE; }), nullptr,
      nullptr, G_TYPE_BOOLEAN, 1, G_TYPE_STRING);
  static constexpr const char* kWrap = R"JS((function (refused) {
  'use strict';
  var win = window, O = Object, getOwn = O.getOwnPropertyDescriptor, define = O.defineProperty;
  var Original = win.WebSocket;
  if (typeof Original !== 'function') return;
  // A window object that outlives its first document keeps its wrapper.
  var own = getOwn(win, 'WebSocket');
  if (own && !own.configurable) return;
  var apply = Reflect.apply, toText = String, Address = URL, Refusal = DOMException;
  var getHref = getOwn(Address.prototype, 'href').get;
  var getDocument = getOwn(win, 'document').get;
  var getBase = getOwn(Node.prototype, 'baseURI').get;
  var Guarded = function WebSocket(url, protocols) {
    var text = toText(url);
    var base = apply(getBase, apply(getDocument, win, []), []);
    var href = apply(getHref, new Address(text, base), []);
    if (typeof href !== 'string' || refused(href)) throw new Refusal('refused', 'SecurityError');
    return arguments.length > 1 ? new Original(href, protocols) : new Original(href);
  };
  Guarded.prototype = Original.prototype;
  define(Original.prototype, 'constructor', { value: Guarded, writable: false, configurable: false });
  var states = ['CONNECTING', 'OPEN', 'CLOSING', 'CLOSED'];
  for (var i = 0; i < states.length; i++) define(Guarded, states[i], { value: Original[states[i]] });
  define(win, 'WebSocket', { value: Guarded, writable: false, configurable: false });
}))JS";
  qvn::FrameScript::run(ctx, kWrap, {check}, "site guard setup");
  g_object_unref(check);
  g_object_unref(ctx);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                               GVariant* data) {
  gGuard = new Guard();
  if (data && g_variant_is_of_type(data, G_VARIANT_TYPE("(bas)"))) {
    gboolean loopback = FALSE;
    GVariantIter* hosts = nullptr;
    g_variant_get(data, "(bas)", &loopback, &hosts);
    gGuard->allowLoopback = loopback;
    std::vector<std::string> lines;
    const char* h = nullptr;
    while (g_variant_iter_next(hosts, "&s", &h)) lines.emplace_back(h);
    g_variant_iter_free(hosts);
    gGuard->blocklist.add(lines);
  }
  g_signal_connect(extension, "page-created", G_CALLBACK(onPageCreated), nullptr);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(onWindowObjectCleared),
                   nullptr);
}
