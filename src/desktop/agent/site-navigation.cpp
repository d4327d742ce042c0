// Opening a site, the policy on every navigation, response, download, upload
// and permission request of the site view and its pop-ups, and the pop-ups.
#include <libsoup/soup.h>

#include <algorithm>

#include "base/config.h"
#include "base/text.h"
#include "core/agent/site-address.h"
#include "core/agent/site-rules.h"
#include "core/rules/url.h"
#include "desktop/agent/no-drop-web-view.h"
#include "desktop/agent/site-browser.h"
#include "desktop/agent/site-container.h"
#include "desktop/shell/no-downloads.h"

namespace qvn {
namespace {

constexpr const char* kCancelled = "CANCELLED: 別のページを開きました";
constexpr const char* kTimeout = "TIMEOUT: 読み込みが終わりませんでした";
constexpr const char* kCrashed = "LOAD: ページが落ちました";
constexpr const char* kStopped = "STOPPED: 止めました";
constexpr const char* kDownload = "DOWNLOAD: ダウンロードは断りました";
constexpr const char* kUpload = "UPLOAD: アップロードは断りました";
constexpr unsigned kOpenSeconds = 20;

std::string schemeOfUrl(const std::string& url) {
  auto colon = url.find(':');
  return colon == std::string::npos ? "" : Text::asciiLower(url.substr(0, colon));
}

std::string loadFailed(int code) { return "LOAD: 開けませんでした（" + std::to_string(code) + "）"; }

std::optional<std::string> uriOf(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  return uri ? std::optional<std::string>(uri) : std::nullopt;
}

}  // namespace

// The site view and the pop-ups share these handlers, which tell them apart by the view pointer.
// The browser is passed as a raw pointer, which is why closePopup disconnects by that pointer
// before it destroys a view.
void SiteBrowser::watch(WebKitWebView* view) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(onDecidePolicy), this);
  g_signal_connect(view, "load-changed", G_CALLBACK(onLoadChanged), this);
  g_signal_connect(view, "load-failed", G_CALLBACK(onLoadFailed), this);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(onProcessEnded), this);
  g_signal_connect(view, "create", G_CALLBACK(onCreate), this);
  g_signal_connect(view, "close", G_CALLBACK(onClose), this);
  g_signal_connect(view, "run-file-chooser", G_CALLBACK(onFileChooser), this);
  g_signal_connect(view, "permission-request", G_CALLBACK(onPermission), this);
}

// The callback is moved out and waiter_ cleared before it runs, so a callback that starts another
// open, or a second call from a late signal, cannot answer the same open twice. Without a waiter
// this does nothing, which lets callers end an open without checking for one.
void SiteBrowser::endOpen(std::optional<std::string> result) {
  if (!waiter_) return;
  Done done = std::move(waiter_->done);
  waiter_.reset();
  watch_.end();
  emitState();
  done(std::move(result));
}

// Answers through done on every path: at once when the text rules or the guard refuse, after the
// name lookup when an address is refused, and otherwise from endOpen once load has stored the
// callback.
void SiteBrowser::open(const std::string& address, Done done) {
  if (auto problem = AgentRules::siteProblem(address, allowLoopback_, blocklist())) {
    // Text that does not parse as an address is noted without one.
    note(*problem, Rules::comps(address) ? std::optional<std::string>(address) : std::nullopt);
    return done(problem);
  }
  if (!Rules::comps(address) && !Rules::comps(Rules::rfcForm(address)))
    return done(std::string(AgentRules::unreadableURL));
  // Without its network guard the site browser loads nothing, rather than connect directly.
  store();
  if (!guard_) return done(loadFailed(guardError_));
  // Resolved before anything loads: WebKit connects ahead while it decides.
  resolve(address,
          [alive = life_.watch(), address, done = std::move(done)](std::optional<std::string> problem) mutable {
            // The browser may be gone by the time the lookup answers; the caller is still told, as
            // a cancelled open.
            SiteBrowser* self = alive.get();
            if (!self) return done(std::string(kCancelled));
            if (problem) {
              self->note(*problem, address);
              return done(std::move(problem));
            }
            self->load(address, std::move(done));
          });
}

void SiteBrowser::load(const std::string& address, Done done) {
  ensure();
  GtkWidget* box = container_->widget();
  // A box with a parent already has a place: docked it is only shown, otherwise its window is
  // raised. A box without one gets its own window.
  if (gtk_widget_get_parent(box)) {
    if (docked_) gtk_widget_show(box);
    else if (window_ && !Config::autotest) gtk_window_present(window_);
  } else {
    docked_ = false;
    showOwnWindow();
  }
  // The earlier open must be answered before waiter_ is overwritten below, or its callback would
  // be lost.
  endOpen(std::string(kCancelled));
  reloadedAfterCrash_ = false;
  lastRefusal_.reset();
  WebKitURIRequest* request = webkit_uri_request_new(address.c_str());
  webkit_web_view_load_request(webView_, request);
  g_object_unref(request);
  // The view reports the address it loads in WebKit's own spelling, the one
  // its navigation decision will carry.
  const char* requested = webkit_web_view_get_uri(webView_);
  // The generation names this open. Timers and script replies carry a copy and do nothing once
  // another open has taken its place.
  std::uint64_t generation = generation_ = watch_.begin(requested ? requested : address);
  waiter_ = Waiter{generation, std::move(done)};
  // If open 1 ends after 3 seconds and open 2 starts at 5, the timer of open 1 still fires at 20,
  // finds another generation and leaves open 2 alone. Returning false makes it fire once.
  everySeconds(kOpenSeconds, [alive = life_.watch(), generation] {
    if (SiteBrowser* self = alive.get())
      if (self->waiter_ && self->waiter_->generation == generation) {
        // The timeout is answered before the process is ended, so the crash answer in
        // onProcessEnded finds no waiter and cannot replace it.
        self->endOpen(std::string(kTimeout));
        self->endStuckPage();
      }
    return false;
  });
}

// Ends the web process itself, since a page stuck in a script may not react to a stop request.
// onProcessEnded recognises this reason and does not load the page again.
void SiteBrowser::endStuckPage() {
  if (webView_) webkit_web_view_terminate_web_process(webView_);
}

void SiteBrowser::stop() {
  closePopups();
  if (webView_) webkit_web_view_stop_loading(webView_);
  endOpen(std::string(kStopped));
}

// Returns false when there is no view or it has no address yet. It creates no waiter, so the
// result of a reload shows only in the emitted state.
bool SiteBrowser::reload() {
  if (!webView_ || !webkit_web_view_get_uri(webView_)) return false;
  webkit_web_view_stop_loading(webView_);
  webkit_web_view_reload(webView_);
  return true;
}

// Each refusal is noted, but only one in the site view during an open can affect the answer.
// watch_ decides from the stamp whether it ends the open now, is held until more is known, or has
// no bearing on it.
void SiteBrowser::refuseNavigation(WebKitWebView* view, const std::string& text, const std::string& url,
                                   std::uint64_t stamp) {
  note(text, url);
  if (view != webView_ || !waiter_) return;
  switch (watch_.refused(stamp, text)) {
    case SiteOpenWatch::Verdict::endNow:
      endOpen(text);
      break;
    case SiteOpenWatch::Verdict::held:
      // Kept for onLoadFailed, which answers with this text instead of a bare error code when the
      // refusal made the load fail.
      lastRefusal_ = {url, text};
      settleOpen();
      break;
    case SiteOpenWatch::Verdict::none:
      break;
  }
}

// Asks the finished page how many direct child frames it has, so that watch_ can weigh a held
// refusal: a page with two iframes reports 2. The reply comes later, so it counts only if the same
// open is still waiting.
void SiteBrowser::countSubFrames() {
  const auto counted = onReply([alive = life_.watch(), generation = generation_](GObject* view, GAsyncResult* res) {
    GError* err = nullptr;
    JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), res, &err);
    // Uncounted frames leave a held refusal unattributed: the page loaded.
    int frames = v && jsc_value_is_number(v) ? jsc_value_to_int32(v) : 1;
    if (v) g_object_unref(v);
    g_clear_error(&err);
    SiteBrowser* self = alive.get();
    if (!self || !self->waiter_ || self->waiter_->generation != generation) return;
    self->watch_.subFramesCounted(frames);
    self->settleOpen();
  });
  webkit_web_view_evaluate_javascript(webView_, "window.frames.length", -1, readWorld, nullptr, nullptr,
                                      counted.callback, counted.data);
}

// Runs after each step that may complete the answer: a held refusal, the frame count, or the end
// of a lookup. While watch_ has no answer the open keeps waiting.
void SiteBrowser::settleOpen() {
  if (!waiter_) return;
  if (auto answer = watch_.answer()) endOpen(std::move(*answer));
}

// The rules on the text first; then the name is resolved and every address
// it gives must be outside this machine and the local network.
void SiteBrowser::checkNavigation(WebKitWebView* view, WebKitPolicyDecision* decision, const std::string& url,
                                  std::uint64_t stamp) {
  if (!guard_) {
    // The refusal is recorded before the decision is ignored, so that lastRefusal_ is already set
    // if WebKit then reports a failed load.
    refuseNavigation(view, loadFailed(guardError_), url, stamp);
    webkit_policy_decision_ignore(decision);
    return;
  }
  if (auto problem = AgentRules::siteProblem(url, allowLoopback_, blocklist(), AgentRules::maxNavigationURL)) {
    refuseNavigation(view, *problem, url, stamp);
    webkit_policy_decision_ignore(decision);
    return;
  }
  // The decision waits for the lookup; both are kept until it answers, and
  // the open it belongs to waits for it before it answers.
  g_object_ref(decision);
  g_object_ref(view);
  // Paired with checkEnded in the reply. Pop-ups are left out because no open waits for them.
  if (view == webView_) watch_.checkBegun(stamp);
  resolve(url, [alive = life_.watch(), view, decision, url, stamp](std::optional<std::string> problem) {
    SiteBrowser* self = alive.get();
    // The check is closed before the refusal or settleOpen below, which would otherwise still see
    // it as pending. The reference on the view also keeps its pointer from being reused, so this
    // comparison holds.
    if (self && view == self->webView_) self->watch_.checkEnded(stamp);
    if (problem && self) {
      self->refuseNavigation(view, *problem, url, stamp);
      webkit_policy_decision_ignore(decision);
    } else if (self) {
      // A name that does not resolve fails in WebKit as well.
      webkit_policy_decision_use(decision);
      self->settleOpen();
    } else {
      // With the browser gone nobody can apply the rules, so the navigation does not go ahead. The
      // two references are dropped on all three branches.
      webkit_policy_decision_ignore(decision);
    }
    g_object_unref(decision);
    g_object_unref(view);
  });
}

// Calls then once, with the first problem found or with nothing. A failed lookup gives an empty
// list and so reports no problem. The reply uses copies of the flag and the callback and never
// touches the browser, so it may outlive it.
void SiteBrowser::resolve(const std::string& url, std::function<void(std::optional<std::string>)> then) {
  auto reading = AgentRules::webkitReading(url);
  std::string host = reading ? reading->host : "";
  // The resolver wants an IPv6 address without brackets: "[::1]" has 5 characters, and the 3 from
  // index 1 give "::1".
  if (host.size() >= 2 && host.front() == '[') host = host.substr(1, host.size() - 2);
  const auto looked =
      onReply([loopback = allowLoopback_, then = std::move(then)](GObject* source, GAsyncResult* result) {
        GList* addresses = g_resolver_lookup_by_name_finish(G_RESOLVER(source), result, nullptr);
        std::optional<std::string> problem;
        // One refused address is enough: a name that gives both a public and a local address is
        // refused as a whole, since WebKit could connect to either.
        for (GList* a = addresses; a && !problem; a = a->next) {
          char* text = g_inet_address_to_string(G_INET_ADDRESS(a->data));
          problem = AgentRules::resolvedProblem(text, loopback);
          g_free(text);
        }
        g_resolver_free_addresses(addresses);
        then(std::move(problem));
      });
  g_resolver_lookup_by_name_async(g_resolver_get_default(), host.c_str(), nullptr, looked.callback, looked.data);
}

// Returns TRUE on every path, which tells WebKit that the decision is taken here, even when
// checkNavigation settles it only after a lookup.
gboolean SiteBrowser::onDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer data) {
  auto* self = static_cast<SiteBrowser*>(data);
  // A view that is not known here gets nothing loaded, whatever it asks for.
  if (!self->known(view)) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    self->decideResponse(view, WEBKIT_RESPONSE_POLICY_DECISION(decision));
    return TRUE;
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // The pop-up rules run when WebKit asks for the window.
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string url = uri ? uri : "";
  // Taken now: which open this decision belongs to depends on when it was asked.
  std::uint64_t stamp =
      view == self->webView_ ? self->watch_.stamp(url, webkit_navigation_action_is_redirect(action)) : 0;
  auto popup = self->popups_.find(view);
  // A pop-up stays fresh until onLoadChanged sees a commit with a host; a commit without one does
  // not change that.
  bool fresh = popup != self->popups_.end() && !popup->second.hasCommittedPage;
  // A script may open a window without an address and fill it later, so an empty address passes
  // for a fresh pop-up and nowhere else.
  if (url.empty()) {
    if (fresh) webkit_policy_decision_use(decision);
    else webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  // WebKitGTK does not say which frame navigates. Sub-frames may show about,
  // blob and data pages; a main frame's blob or data page is refused at its
  // response, and about:blank only stays open to the site view and to a
  // pop-up that has not shown a page yet.
  std::string scheme = schemeOfUrl(url);
  if (url == "about:blank") {
    if (view == self->webView_ || fresh) {
      webkit_policy_decision_use(decision);
    } else {
      // The dereference relies on siteProblem refusing about:blank; a rule change that let it
      // through would leave no text here.
      self->refuseNavigation(
          view, *AgentRules::siteProblem(url, self->allowLoopback_, self->blocklist(), AgentRules::maxNavigationURL),
          url, stamp);
      webkit_policy_decision_ignore(decision);
    }
    return TRUE;
  }
  // Other about pages such as about:srcdoc, which frames use for inline content, pass here because
  // the test above matches about:blank alone.
  if (scheme == "about" || scheme == "blob" || scheme == "data") {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  self->checkNavigation(view, decision, url, stamp);
  return TRUE;
}

// Second gate, once the headers are known: a main frame's blob or data page is refused, content
// the view can show goes on, and anything else counts as a download.
void SiteBrowser::decideResponse(WebKitWebView* view, WebKitResponsePolicyDecision* decision) {
  WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
  const char* uri = webkit_uri_response_get_uri(response);
  std::string url = uri ? uri : "";
  bool main = webkit_response_policy_decision_is_main_frame_main_resource(decision);
  std::string scheme = schemeOfUrl(url);
  if (main && (scheme == "blob" || scheme == "data")) {
    if (auto problem = AgentRules::siteProblem(url, allowLoopback_, blocklist(), AgentRules::maxNavigationURL)) {
      note(*problem, url);
      // Ends the open directly, without asking watch_, because the main-frame flag already shows
      // that the refusal concerns the page being opened.
      if (view == webView_) endOpen(*problem);
    }
    webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
    return;
  }
  std::string disposition;
  // A response that did not come over HTTP may have no headers; the disposition then stays empty
  // and the MIME type alone decides.
  if (SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response))
    if (const char* cd = soup_message_headers_get_one(headers, "Content-Disposition"))
      disposition = Text::asciiLower(cd);
  // rfind with position 0 is a prefix test: "attachment; filename=a.pdf" is refused, while
  // "inline; filename=a.pdf" is shown if its type is supported.
  if (webkit_response_policy_decision_is_mime_type_supported(decision) && disposition.rfind("attachment", 0) != 0) {
    webkit_policy_decision_use(WEBKIT_POLICY_DECISION(decision));
    return;
  }
  note(kDownload, url);
  // A download in a sub-frame is noted but leaves the open running. For the main frame the open
  // ends before the ignore, so that a load failure that follows cannot answer first.
  if (view == webView_ && main) endOpen(std::string(kDownload));
  webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
}

// Catches downloads at the context, whichever way they began, and cancels each before noting it.
void SiteBrowser::onDownload(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  auto* self = static_cast<SiteBrowser*>(data);
  NoDownloads::cancel(download);
  const char* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
  self->note(kDownload, uri ? std::optional<std::string>(uri) : std::nullopt);
}

void SiteBrowser::onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<SiteBrowser*>(data);
  auto popup = self->popups_.find(view);
  if (popup != self->popups_.end()) {
    // A pop-up changes its band only at commit, when the new page replaces the old one, so the
    // band never names a host that is merely being requested.
    if (event == WEBKIT_LOAD_COMMITTED) {
      std::string host = SiteAddress::host(uriOf(view));
      if (!host.empty()) popup->second.hasCommittedPage = true;
      if (auto* c = SiteContainer::of(gtk_bin_get_child(GTK_BIN(popup->second.window)))) c->setHost(host);
    }
    return;
  }
  if (view != self->webView_) return;
  std::string host = SiteAddress::host(uriOf(view));
  switch (event) {
    case WEBKIT_LOAD_STARTED:
      self->watch_.loadStarted();
      break;
    case WEBKIT_LOAD_COMMITTED:
      self->watch_.loadCommitted();
      self->container_->setHost(host);
      break;
    case WEBKIT_LOAD_FINISHED:
      if (self->window_) {
        std::string title = std::string("クオルバニ問題集 のブラウザ — ") + host;
        gtk_window_set_title(self->window_, title.c_str());
      }
      self->container_->setHost(host);
      // A finish counts for the open only after its own load has started; a late one from the page
      // before falls through to the plain state update.
      if (self->waiter_ && self->watch_.started()) {
        self->watch_.loadFinished();
        // A finished load does not answer yet: the frame count comes back first and then settles
        // the open.
        self->countSubFrames();
        return;  // the open's end sends the state
      }
      break;
    default:
      break;
  }
  self->emitState();
}

gboolean SiteBrowser::onLoadFailed(WebKitWebView* view, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
  auto* self = static_cast<SiteBrowser*>(data);
  if (view != self->webView_) return TRUE;
  // As with a finish, a failure that arrives before this open's load has started belongs to an
  // earlier page and must not end it.
  if (self->waiter_ && self->watch_.started()) {
    std::string failing = uri ? uri : "";
    bool byPolicy = error && error->domain == WEBKIT_POLICY_ERROR;
    // The failing address can differ from the refused one, for example after a redirect, so an
    // error from WebKit's policy domain also selects the stored refusal text. Other failures
    // report their numeric code.
    if (self->lastRefusal_ && (self->lastRefusal_->first == failing || byPolicy)) {
      self->endOpen(self->lastRefusal_->second);
    } else {
      self->endOpen(loadFailed(error ? error->code : 0));
    }
    return TRUE;
  }
  self->emitState();
  return TRUE;  // no error page: the view keeps what it showed
}

// A pop-up whose process ends is closed. The site view answers any waiting open as crashed and may
// then be reloaded.
void SiteBrowser::onProcessEnded(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* self = static_cast<SiteBrowser*>(data);
  if (self->popups_.count(view)) {
    self->closePopup(view);
    return;
  }
  if (view != self->webView_) return;
  self->endOpen(std::string(kCrashed));
  // A process ended for not answering is not brought back with the same page.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  // One reload for each open: load() clears the flag, so a page that crashes again stays down
  // instead of looping.
  if (!self->reloadedAfterCrash_) {
    self->reloadedAfterCrash_ = true;
    webkit_web_view_reload(view);
  }
}

GtkWidget* SiteBrowser::onCreate(WebKitWebView* opener, WebKitNavigationAction* action, gpointer data) {
  return static_cast<SiteBrowser*>(data)->makePopup(opener, action);
}

// Returning nullptr tells WebKit to open no window. Otherwise it gets the new view and loads the
// address into it itself, so nothing is loaded here.
GtkWidget* SiteBrowser::makePopup(WebKitWebView* opener, WebKitNavigationAction* action) {
  if (isForgettingLogins_ || popups_.size() >= std::size_t(maxPopups) || !known(opener)) return nullptr;
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string url = uri ? uri : "";
  if (!url.empty() && url != "about:blank") {
    // Checking the text now avoids showing a window for a refused address. The lookup still
    // follows when the new view navigates, because watch() connects it to the same policy handler.
    if (auto problem = AgentRules::siteProblem(url, allowLoopback_, blocklist(), AgentRules::maxNavigationURL)) {
      note(*problem, url);
      return nullptr;
    }
  }
  // WebKit requires the view returned for a new window to be related to its opener.
  WebKitWebView* view = NoDropWebView::makeRelated(opener);
  hooks_.guardView(view);
  watch(view);
  // The box owns this object and the window takes the box, so destroying the window frees both.
  auto* c = new SiteContainer(view);
  GtkWindow* win = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(win, "ログイン確認 — クオルバニ問題集 のブラウザ");
  gtk_window_set_default_size(win, 660, 680);
  gtk_window_set_position(win, GTK_WIN_POS_CENTER);
  gtk_window_set_type_hint(win, GDK_WINDOW_TYPE_HINT_DIALOG);
  gtk_container_add(GTK_CONTAINER(win), c->widget());
  g_signal_connect(win, "delete-event", G_CALLBACK(onPopupDelete), this);
  // Registered before the view goes back to WebKit, so its first navigation finds the entry and is
  // treated as fresh.
  popups_[view] = Popup{win, false};
  if (Config::autotest) gtk_window_set_focus_on_map(win, FALSE);
  gtk_widget_show(GTK_WIDGET(win));
  if (!Config::autotest) gtk_window_present(win);
  return GTK_WIDGET(view);
}

// TRUE keeps GTK from destroying the window a second time, as closePopup has already done so.
gboolean SiteBrowser::onPopupDelete(GtkWidget* win, GdkEvent*, gpointer data) {
  auto* self = static_cast<SiteBrowser*>(data);
  if (auto* c = SiteContainer::of(gtk_bin_get_child(GTK_BIN(win)))) self->closePopup(c->web());
  return TRUE;
}

// The entry is erased and the handlers disconnected before anything is torn down, so signals sent
// during the teardown cannot come back here. A view without an entry is ignored, which makes a
// second close harmless.
void SiteBrowser::closePopup(WebKitWebView* view) {
  auto it = popups_.find(view);
  if (it == popups_.end()) return;
  GtkWindow* win = it->second.window;
  popups_.erase(it);
  g_signal_handlers_disconnect_by_data(view, this);
  webkit_web_view_stop_loading(view);
  gtk_widget_destroy(GTK_WIDGET(win));
}

void SiteBrowser::onClose(WebKitWebView* view, gpointer data) {
  // window.close() of a pop-up closes its window; the site view ignores it.
  static_cast<SiteBrowser*>(data)->closePopup(view);
}

// TRUE marks the request as handled; otherwise WebKit would show its own file chooser.
gboolean SiteBrowser::onFileChooser(WebKitWebView* view, WebKitFileChooserRequest* request, gpointer data) {
  static_cast<SiteBrowser*>(data)->note(kUpload, uriOf(view));
  webkit_file_chooser_request_cancel(request);
  return TRUE;
}

gboolean SiteBrowser::onPermission(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  // Camera, microphone, location, notifications and the rest: never.
  webkit_permission_request_deny(request);
  return TRUE;
}

}  // namespace qvn
