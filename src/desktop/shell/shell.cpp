/*
 * Ties the main view, its window and the navigation policy together and passes operations on to
 * them. The start method must run first: it builds the view, installs the policy, begins the load
 * and then makes the window. From then on the policy's hooks report navigations here, which reset
 * the page's status and start a load watch. The page's own reports come in through setStatus and
 * pageOK, and the watch reads the time the latter stores.
 */
#include "desktop/shell/shell.h"

#include <algorithm>

#include "base/config.h"
#include "base/dates.h"
#include "base/text.h"
#include "core/rules/url-rules.h"
#include "core/rules/url.h"
#include "core/shell/handoff-notice.h"
#include "desktop/shell/desktop-handoff.h"
#include "desktop/shell/load-watch.h"
#include "desktop/shell/main-view-policy.h"
#include "desktop/shell/main-view.h"
#include "desktop/shell/main-window.h"
#include "desktop/shell/page-emitter.h"
#include "desktop/shell/qa-log.h"

namespace qvn {

void Shell::setHandoff(std::unique_ptr<DesktopHandoff> handoff) {
  // A null argument keeps the present handoff, since the code below calls handoff_ without a
  // check.
  if (handoff) handoff_ = std::move(handoff);
}

// Null until start has made the window.
GtkWindow* Shell::window() const { return window_ ? window_->window() : nullptr; }
WebKitWebView* Shell::webView() const { return view_->view(); }
WebKitWebContext* Shell::context() const { return view_->context(); }

void Shell::setStatus(const Status& status) {
  // Stored before the components are told, so one that reads status() in response finds the new
  // value.
  status_ = status;
  statusChanged();
  QaLog::add("set-status answers=" + std::to_string(status_.answers));
}

void Shell::pageOK() {
  // The load watch reads this time through its callback, so the watch needs no call from here.
  lastOk_ = Dates::nowMs();
  QaLog::add("page-ok");
  backupCheckDue();
}

void Shell::start(bool hidden, bool activate) {
  loadSignIn();

  WebKitWebView* view = view_->build();
  attachBridge();

  MainViewPolicy::Hooks policy;
  policy.origin = origin_;
  policy.openOutside = [this](const std::string& url) { openOutside(url); };
  policy.mainNavigated = [this](const std::string& address, double wait) { mainNavigated(address, wait); };
  policy.offlineNavigated = [this] { offlineNavigated(); };
  policy.guardView = guardView;
  policy.addPreview = [this](GtkWindow* preview) { addPreview(preview); };
  // window() is asked when a request comes, not now: the window does not exist yet.
  policy.chooseFiles = [this](WebKitFileChooserRequest* request) { handoff_->chooseFiles(window(), request); };
  // Installed before the load below, so that the first navigation is already judged by it.
  MainViewPolicy::install(view, std::move(policy));

  // The load starts the web process, the longest step to the page's first
  // answer: it goes first and starts while the window is built and shown. A
  // window mapped before it made WebKit's UI side wait up to half a second for
  // a first image the starting web process could not send yet. The load's
  // decisions and events come from the main loop, once the window exists.
  view_->load(origin_ + "/");
  watchNavigation(origin_ + "/", Config::watchSeconds);

  overlay_ = GTK_OVERLAY(gtk_overlay_new());
  gtk_container_add(GTK_CONTAINER(overlay_), GTK_WIDGET(view));
  gtk_widget_show(GTK_WIDGET(view));
  window_ = std::make_unique<MainWindow>(app_, GTK_WIDGET(overlay_));
  anchorSignIn();
  window_->onClosing = [this] { closeSitePopups(); };
  window_->onClosed = [this] { QaLog::add(window_->hides() ? "closed-hidden" : "closed-minimised"); };
  window_->onResized = [this] { siteMainResized(); };
  window_->restoreFrame();

  // `hidden` counts only when `activate` is true: start(true, false) still takes the orderFront
  // branch, start(true) only realizes the window.
  if (!activate) {
    window_->orderFront();
  } else if (!hidden) {
    show();
  } else {
    window_->realize();
  }
  // The map request goes out now rather than at the main loop's next turn.
  gdk_display_flush(gdk_display_get_default());
  QaLog::add("window-number " + std::to_string(gtk_application_window_get_id(GTK_APPLICATION_WINDOW(window()))));
  startPresence();
}

void Shell::saveFrame() {
  if (window_) window_->saveFrame();
}

void Shell::show(std::uint32_t time) {
  if (window_) window_->show(time);
}

void Shell::statusAreaChanged(bool present) {
  if (window_ && window_->setStatusArea(present)) QaLog::add("minimised-no-status-area");
}

void Shell::hide() {
  closeSitePopups();
  if (window_) window_->hide();
}

void Shell::navigate(std::string_view path) {
  // The path must start with a single slash: "/a" is appended to the origin, while "a", "" and
  // "//a" are ignored. "//a" would by itself name another host.
  if (path.empty() || path[0] != '/' || path.substr(0, 2) == "//") return;
  std::string url = origin_ + std::string(path);
  if (!Rules::comps(url)) return;
  if (!webView()) return;
  view_->load(url);
  show();
}

bool Shell::openOutside(const std::string& url, bool tellUser) {
  auto c = Rules::comps(url);
  // Schemes compare in lower case, so "HTTPS:" passes. An address that does not parse or has no
  // scheme becomes "" here and is refused.
  const std::string scheme = c && c->scheme ? Text::asciiLower(*c->scheme) : "";
  if (scheme != "http" && scheme != "https" && scheme != "mailto") {
    QaLog::add("external-refused");
    return false;
  }
  // Logged before the handoff is tried, so the line tells of an accepted address, not of an opened
  // one.
  QaLog::add("external");
  if (handoff_->openURI(url)) return true;
  if (tellUser) {
    auto notice = HandoffNotice::outside(url);
    tell(notice.title, notice.message);
  }
  return false;
}

bool Shell::openPrivacy(const std::string& kind) {
  auto link = Rules::privacyURL(kind);
  // A kind without a settings link ends here, before the desktop is asked.
  if (!link || !Rules::comps(*link)) {
    QaLog::add("privacy-refused");
    return false;
  }
  QaLog::add("privacy");
  return handoff_->openSettings(*link);
}

void Shell::mainNavigated(const std::string& address, double wait) {
  siteMainWillNavigate();
  // The old page's answers must not stand for the new one. lastOk_ is left as it was and changes
  // only with the next pageOK.
  status_ = Status();
  statusChanged();
  QaLog::add("navigate");
  watchNavigation(address, wait);
}

void Shell::offlineNavigated() { siteMainWillNavigate(); }

void Shell::watchNavigation(const std::string& address, double seconds) {
  // Made at the first navigation and reused after that. The callback gives the current lastOk_ at
  // each call, not a copy from this moment.
  if (!watch_) watch_ = std::make_unique<LoadWatch>(*view_, [this] { return lastOk_; });
  watch_->watch(address, seconds);
}

void Shell::addPreview(GtkWindow* preview) {
  // Closing a preview only hides it (see the signal below); it is destroyed here when the next one
  // is added. The sweep comes before the push because the new preview may not be visible yet and
  // would be destroyed with the closed ones.
  std::erase_if(previews_, [](GtkWindow* w) {
    if (gtk_widget_get_visible(GTK_WIDGET(w))) return false;
    gtk_widget_destroy(GTK_WIDGET(w));
    return true;
  });
  previews_.push_back(preview);
  g_signal_connect(preview, "delete-event", G_CALLBACK(gtk_widget_hide_on_delete), nullptr);
}

void Shell::openCurrentInBrowser() {
  auto address = view_->address();
  if (!address) return;
  auto c = Rules::comps(*address);
  // Only an https page goes to the browser, so the offline page under the shell's scheme does not.
  if (!c || !c->scheme || *c->scheme != "https") return;
  openOutside(*address);
}

std::optional<std::string> Shell::currentSiteOrigin() const { return view_->siteOrigin(); }

void Shell::goBack() { view_->goBack(); }
void Shell::goForward() { view_->goForward(); }

void Shell::emitSite(const std::string& name, const nlohmann::json& payload) { emitter_->emit(name, payload); }
void Shell::emitZunda(const std::string& name, const nlohmann::json& payload) { emitSite(name, payload); }

}  // namespace qvn
