#include "desktop/shell/main-view-policy.h"

#include <algorithm>
#include <optional>
#include <string>

#include "base/config.h"
#include "base/dates.h"
#include "base/text.h"
#include "desktop/shell/no-downloads.h"
#include "core/bridge/wire.h"
#include "core/rules/url-rules.h"
#include "core/rules/url.h"
#include "desktop/shell/qa-log.h"
#include "desktop/shell/webkit-quirks.h"

namespace qvn::MainViewPolicy {
namespace {

std::string schemeOf(const std::string& url) {
  auto c = Rules::comps(url);
  return c && c->scheme ? Text::asciiLower(*c->scheme) : std::string();
}

// The main view's current main-frame load: when it began and whether its
// response was judged (loads that fail before it: webkit-quirks.h).
struct MainLoad {
  const Hooks& hooks;
  std::uint64_t started = 0;
  bool responded = false;
};

// Navigation actions name no frame (webkit-quirks.h): only what no frame may
// load is refused here. Main-frame requests to another origin never leave
// (the web-process guard), other main-frame addresses are judged on the
// response, and those without one when their load fails.
gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
  auto& load = *static_cast<MainLoad*>(data);
  const Hooks& hooks = load.hooks;
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (!uri) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    std::string address = WebKitQuirks::address(uri);
    if (WebKitQuirks::replacesAnyFrame(address)) {
      hooks.openOutside(address);
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* rd = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (!WebKitQuirks::isMainFrameArrival(rd)) return FALSE;
    std::string address =
        WebKitQuirks::address(webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(rd)));
    load.responded = true;
    if (!address.empty() && Rules::staysInside(address, hooks.origin)) {
      if (Rules::siteOrigin(address, hooks.origin)) hooks.mainNavigated(address, Config::watchSeconds);
      else hooks.offlineNavigated();
      webkit_policy_decision_use(decision);
      return TRUE;
    }
    hooks.openOutside(address);
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto& load = *static_cast<MainLoad*>(data);
  if (event != WEBKIT_LOAD_STARTED) return;
  load.started = Dates::nowMs();
  load.responded = false;
}

// A failed main-frame load keeps what the view shows: WebKitGTK would load
// its own error page under the failed address.
// - A request the web-process guard kept from leaving fails under our own
//   scheme's address, which carries the one to hand out.
// - An address no request is sent for (mail links) fails as one that cannot
//   be shown: it goes outside once. A load the response decision already
//   stopped (and handed out or refused) fails too, as interrupted: that one
//   is left alone.
// - One of the origin that failed before its response was judged is a
//   navigation of the origin all the same, watched from when it began.
gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* failingURI, GError* error, gpointer data) {
  auto& load = *static_cast<MainLoad*>(data);
  const Hooks& hooks = load.hooks;
  const bool early = !load.responded;
  load.responded = true;
  std::string address = failingURI ? WebKitQuirks::address(failingURI) : "";
  if (address.empty()) return TRUE;
  // The web-process guard turned a request to another origin into this.
  if (auto target = Rules::refusedTarget(address)) {
    hooks.openOutside(*target);
    return TRUE;
  }
  if (!Rules::staysInside(address, hooks.origin)) {
    bool interrupted =
        g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
        g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED);
    if (!interrupted) hooks.openOutside(address);
    return TRUE;
  }
  if (early && Rules::siteOrigin(address, hooks.origin)) {
    const double gone = double(Dates::nowMs() - std::min(load.started, Dates::nowMs())) / 1000.0;
    hooks.mainNavigated(address, std::max(0.0, Config::watchSeconds - gone));
  }
  return TRUE;
}

// Previews only ever show data, blob and about addresses, and open nothing.
gboolean onPreviewPolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string scheme = uri ? schemeOf(uri) : "";
  if (scheme == "data" || scheme == "blob" || scheme == "about") webkit_policy_decision_use(decision);
  else webkit_policy_decision_ignore(decision);
  return TRUE;
}

GtkWidget* onPreviewCreate(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

GtkWidget* openPreview(const Hooks& hooks, WebKitWebView* opener) {
  GtkWidget* view = webkit_web_view_new_with_related_view(opener);
  hooks.guardView(WEBKIT_WEB_VIEW(view));
  NoDownloads::trimMenus(WEBKIT_WEB_VIEW(view));
  g_signal_connect(view, "decide-policy", G_CALLBACK(onPreviewPolicy), nullptr);
  g_signal_connect(view, "create", G_CALLBACK(onPreviewCreate), nullptr);
  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(win), "画像のプレビュー");
  gtk_window_set_default_size(GTK_WINDOW(win), 800, 600);
  gtk_window_set_position(GTK_WINDOW(win), GTK_WIN_POS_CENTER);
  gtk_container_add(GTK_CONTAINER(win), view);
  // Shown once WebKit has set the new view up.
  g_signal_connect_swapped(view, "ready-to-show", G_CALLBACK(gtk_widget_show_all), win);
  hooks.addPreview(GTK_WINDOW(win));
  return view;
}

GtkWidget* onCreate(WebKitWebView* view, WebKitNavigationAction* action, gpointer data) {
  const Hooks& hooks = *static_cast<const Hooks*>(data);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (!uri) return nullptr;
  std::string address = WebKitQuirks::address(uri);
  if (Rules::siteOrigin(address, hooks.origin)) {
    // The web app never gets a second window of its own.
    webkit_web_view_load_uri(view, address.c_str());
    return nullptr;
  }
  const char* current = webkit_web_view_get_uri(view);
  std::string scheme = schemeOf(address);
  if (current && Rules::siteOrigin(WebKitQuirks::address(current), hooks.origin) &&
      (scheme == "data" || scheme == "blob" || address == "about:blank"))
    return openPreview(hooks, view);
  hooks.openOutside(address);
  return nullptr;
}

std::string originText(WebKitSecurityOrigin* o) {
  std::string text = std::string(webkit_security_origin_get_protocol(o) ? webkit_security_origin_get_protocol(o) : "") +
                     "://" + (webkit_security_origin_get_host(o) ? webkit_security_origin_get_host(o) : "");
  if (guint16 port = webkit_security_origin_get_port(o)) text += ":" + std::to_string(port);
  return text;
}

gboolean onPermission(WebKitWebView* view, WebKitPermissionRequest* request, gpointer data) {
  const Hooks& hooks = *static_cast<const Hooks*>(data);
  if (!WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    webkit_permission_request_deny(request);
    return TRUE;
  }
  auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
  bool micOnly = webkit_user_media_permission_is_for_audio_device(media) &&
                 !webkit_user_media_permission_is_for_video_device(media) &&
                 !webkit_user_media_permission_is_for_display_device(media);
  const char* uri = WebKitQuirks::permissionRequester(view);
  std::string origin;
  if (uri) {
    WebKitSecurityOrigin* o = webkit_security_origin_new_for_uri(uri);
    origin = originText(o);
    webkit_security_origin_unref(o);
  }
  if (Rules::micAllowed(origin, true, micOnly, hooks.origin)) webkit_permission_request_allow(request);
  else webkit_permission_request_deny(request);
  return TRUE;
}

// The frame that may be about to ask for the file panel, as the web-process
// extension last reported it; each report serves one request.
struct PanelAsk {
  const Hooks& hooks;
  std::optional<std::string> origin;
};

gboolean onUserMessage(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
  if (g_strcmp0(webkit_user_message_get_name(message), Wire::fileAskName) != 0) return FALSE;
  auto& ask = *static_cast<PanelAsk*>(data);
  GVariant* p = webkit_user_message_get_parameters(message);
  const char* origin = nullptr;
  if (p && g_variant_is_of_type(p, G_VARIANT_TYPE("(s)"))) {
    g_variant_get(p, "(&s)", &origin);
    ask.origin = origin;
  }
  return TRUE;
}

// Decided on the asking frame (WebKitQuirks::fileChooserAsker).
gboolean onFileChooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer data) {
  auto& ask = *static_cast<PanelAsk*>(data);
  const Hooks& hooks = ask.hooks;
  const std::string origin = WebKitQuirks::fileChooserAsker(ask.origin);
  ask.origin.reset();
  if (!Rules::siteOrigin(origin + "/", hooks.origin)) {
    QaLog::add("open-panel-refused");
    webkit_file_chooser_request_cancel(request);
    return TRUE;
  }
  QaLog::add("open-panel");
  hooks.chooseFiles(request);
  return TRUE;
}

}  // namespace

void install(WebKitWebView* view, Hooks given) {
  // Lives as long as the main view: the whole run.
  auto* hooks = new Hooks(std::move(given));
  auto* load = new MainLoad{*hooks};
  g_signal_connect(view, "decide-policy", G_CALLBACK(onDecidePolicy), load);
  g_signal_connect(view, "create", G_CALLBACK(onCreate), hooks);
  g_signal_connect(view, "load-changed", G_CALLBACK(onLoadChanged), load);
  g_signal_connect(view, "load-failed", G_CALLBACK(onLoadFailed), load);
  g_signal_connect(view, "permission-request", G_CALLBACK(onPermission), hooks);
  // Lives as long as the main view, as the load does.
  auto* ask = new PanelAsk{*hooks, std::nullopt};
  g_signal_connect(view, "user-message-received", G_CALLBACK(onUserMessage), ask);
  g_signal_connect(view, "run-file-chooser", G_CALLBACK(onFileChooser), ask);
  // Script alert, confirm and prompt panels are not shown.
  g_signal_connect(view, "script-dialog",
                   G_CALLBACK(+[](WebKitWebView*, WebKitScriptDialog*, gpointer) -> gboolean { return TRUE; }),
                   nullptr);
}

}  // namespace qvn::MainViewPolicy
