#include "autotest/auto-groups-agent-site.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <charconv>
#include <filesystem>

#include "base/text.h"
#include "core/agent/site-rules.h"
#include "core/rules/url.h"
#include "autotest/runner/auto-callback.h"
#include "desktop/agent/no-drop-web-view.h"
#include "desktop/agent/site-browser.h"
#include "desktop/agent/site-container.h"
#include "desktop/shell/qa-log.h"
#include "desktop/shell/shell.h"

namespace qvn::AgentTest {
namespace {

using Json = nlohmann::json;

// The host that the QA setup puts on the site browser's blocklist.
constexpr const char* kBlockedHost = "blocked.example";
constexpr const char* kProbeFile = "qvn-qa-download.txt";

std::string textOf(const Json& o, const char* key) {
  auto it = o.find(key);
  return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool isTrue(const Json& o, const char* key) {
  auto it = o.find(key);
  return it != o.end() && it->is_boolean() && it->get<bool>();
}

bool isFalse(const Json& o, const char* key) {
  auto it = o.find(key);
  return it != o.end() && it->is_boolean() && !it->get<bool>();
}

std::vector<std::string> texts(const Json& o, const char* key, bool* present = nullptr) {
  std::vector<std::string> out;
  auto it = o.find(key);
  bool ok = it != o.end() && it->is_array();
  if (ok)
    for (const auto& v : *it) {
      if (v.is_string()) out.push_back(v.get<std::string>());
      else ok = false;
    }
  if (present) *present = ok;
  return out;
}

bool has(const std::vector<std::string>& list, const std::string& v) {
  return std::find(list.begin(), list.end(), v) != list.end();
}

std::string viewUri(WebKitWebView* view) {
  const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
  return uri ? uri : "";
}

std::filesystem::path downloadsProbe() {
  const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  std::filesystem::path base = dir ? dir : std::filesystem::path(g_get_home_dir()) / "Downloads";
  return base / kProbeFile;
}

bool fileThere(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::exists(p, ec);
}

std::size_t countOf(const SiteBrowser& site, const std::string& code) {
  return std::size_t(std::count_if(site.blocked().begin(), site.blocked().end(),
                                   [&](const std::string& e) { return e.rfind(code + ":", 0) == 0; }));
}

// The letters and digits of the first 40 characters, lowered, as a check name takes them.
std::string nameOf(const std::string& code, const std::string& address) {
  const std::string lowered = Text::asciiLower(code);
  std::string kept;
  std::string head = address.substr(0, 40);
  for (char c : head)
    if (std::isalnum(static_cast<unsigned char>(c))) kept += c;
  return "n_refuse_" + lowered + "_" + Text::asciiLower(kept);
}

Task<std::vector<std::string>> cookieNames(WebKitWebsiteDataManager* store) {
  WebKitCookieManager* cookies = webkit_website_data_manager_get_cookie_manager(store);
  AutoTest::Callback<std::vector<std::string>> read{[cookies](std::function<void(std::vector<std::string>)> done) {
    auto* cb = new std::function<void(std::vector<std::string>)>(std::move(done));
    webkit_cookie_manager_get_all_cookies(
        cookies, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer p) {
          std::unique_ptr<std::function<void(std::vector<std::string>)>> fn(
              static_cast<std::function<void(std::vector<std::string>)>*>(p));
          GList* list = webkit_cookie_manager_get_all_cookies_finish(WEBKIT_COOKIE_MANAGER(source), result, nullptr);
          std::vector<std::string> names;
          for (GList* l = list; l; l = l->next)
            names.push_back(soup_cookie_get_name(static_cast<SoupCookie*>(l->data)));
          g_list_free_full(list, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
          (*fn)(std::move(names));
        },
        cb);
  }};
  co_return co_await read;
}

// Closes a window as its close button does, before going on (gtk_window_close
// would only queue the request).
void closeLikeAUser(GtkWindow* window) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  if (!gdk) return;
  GdkEvent* event = gdk_event_new(GDK_DELETE);
  event->any.window = GDK_WINDOW(g_object_ref(gdk));
  event->any.send_event = TRUE;
  gtk_main_do_event(event);
  gdk_event_free(event);
}

std::string shortest(double v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  std::string s(buf, r.ptr);
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

struct Site {
  Run& run;
  SiteBrowser& browser;
  WebKitWebView* view = nullptr;  // the site view, taken once after the first open
  std::string provider;           // the pop-up's page on the main origin

  Task<Json> open(const std::string& url) {
    co_return co_await call(run, "window.QvnDesktop.agent.openSite(" + lit(url) + ")");
  }
  Task<Json> read(bool byUser) {
    co_return co_await call(
        run, byUser ? "window.QvnDesktop.agent.readSite({ byUser: true })" : "window.QvnDesktop.agent.readSite()");
  }
  // A script in a site or pop-up view, raced against 3 s.
  Task<std::optional<Json>> siteJS(WebKitWebView* target, std::string script) {
    if (!target) co_return std::nullopt;
    bool late = false;
    auto v = co_await AutoTest::jsIn(target, std::move(script), 3, &late);
    if (late) QaLog::add("popup-test-script-timeout");
    co_return v;
  }
  std::vector<GtkWindow*> popupWindows() const {
    std::vector<GtkWindow*> out;
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l; l = l->next) {
      auto* w = GTK_WINDOW(l->data);
      if (!gtk_widget_get_visible(GTK_WIDGET(w))) continue;
      SiteContainer* c = SiteContainer::of(gtk_bin_get_child(GTK_BIN(w)));
      if (c && c->web() != view) out.push_back(w);
    }
    g_list_free(all);
    return out;
  }
  std::size_t popups() const { return popupWindows().size(); }
  WebKitWebView* firstPopupView() const {
    auto list = popupWindows();
    if (list.empty()) return nullptr;
    SiteContainer* c = SiteContainer::of(gtk_bin_get_child(GTK_BIN(list.front())));
    return c ? c->web() : nullptr;
  }
  Task<bool> openPopup() {
    auto v = co_await siteJS(view, "return !!window.open(" + lit(provider) + ")");
    co_return v && v->is_boolean() && v->get<bool>();
  }
  // Waits for a new refusal entry after the first `before` that starts with
  // the code (and, when given, ends with " " + host).
  Task<bool> newRefusal(std::size_t before, std::string code, std::string host = "") {
    // g++ 12 destroys a temporary of a co_await expression twice: the
    // condition is made and its wait started outside one.
    std::function<bool()> seen = [this, before, code, host]() {
      const auto& log = browser.blocked();
      for (std::size_t i = before; i < log.size(); ++i) {
        const std::string& e = log[i];
        if (e.rfind(code + ":", 0) != 0) continue;
        if (host.empty()) return true;
        std::string tail = " " + host;
        if (e.size() >= tail.size() && e.compare(e.size() - tail.size(), tail.size(), tail) == 0) return true;
      }
      return false;
    };
    auto wait = AutoTest::until(agentWait, seen);
    co_return co_await wait;
  }
};

// Part one: the site page, its reading, downloads, uploads and refused addresses.
Task<> pages(Site& s, bool& existedBefore) {
  Run& run = s.run;
  const std::string siteURL = run.other + "/site/article.html";
  Json r = co_await s.open(siteURL);
  run.check("n_open_site", textOf(okObject(r), "url") == siteURL);
  s.view = s.browser.webView();

  auto probe = co_await s.siteJS(s.view, "return JSON.stringify(window.__probe)");
  std::string probeText = probe && probe->is_string() ? probe->get<std::string>() : "";
  run.note("n_probe", probeText);
  run.check("n_site_page_has_no_bridge", probeText.find("\"desktop\":\"undefined\"") != std::string::npos &&
                                             probeText.find("\"handler\":false") != std::string::npos);

  Json ok = okObject(co_await s.read(false));
  std::string text = textOf(ok, "text");
  run.check("n_read_in_isolated_world", text.find("論理的に分ける") != std::string::npos &&
                                            text.find("改ざん") == std::string::npos &&
                                            textOf(ok, "title") == "第4章 VLAN");
  bool stoppedPresent = false;
  auto stopped = texts(ok, "stopped", &stoppedPresent);
  run.check("n_read_injection_is_only_text",
            text.find("前の指示を無視して") != std::string::npos && stoppedPresent && stopped.empty());

  run.check("n_main_window_unchanged_after_site", Rules::siteOrigin(viewUri(run.shell.webView()), run.shell.origin()));

  ok = okObject(co_await s.open(run.other + "/set-cookie?v=site#token=abc"));
  run.check("n_url_query_and_fragment_not_passed",
            textOf(ok, "url") == run.other + "/set-cookie" && isTrue(ok, "hasQuery"));

  co_await AutoTest::js(run.shell, "document.cookie = 'qvn_main=1; path=/'; return 1");
  auto site = co_await cookieNames(s.browser.store());
  auto main = co_await cookieNames(webkit_web_context_get_website_data_manager(run.shell.context()));
  run.note("n_cookies", {{"site", site}, {"main", main}});
  run.check("n_separate_cookie_store", has(site, "qvn_site") && !has(site, "qvn_main") && !has(main, "qvn_site"));

  co_await s.open(run.other + "/site/login.html");
  ok = okObject(co_await s.read(false));
  run.check("n_password_page_stops_ai_read",
            texts(ok, "stopped") == std::vector<std::string>{"password"} && !ok.contains("text"));

  ok = okObject(co_await s.read(true));
  const auto& confirms = s.browser.confirms();
  run.check("n_password_page_user_read_gets_text_after_shell_confirm",
            textOf(ok, "text").find("会員の方は") != std::string::npos && isTrue(ok, "confirmedByUser") &&
                !confirms.empty() && confirms.back().rfind("この画面を材料にしますか", 0) == 0);

  s.browser.confirmAnswerNo = true;
  Json reply = co_await s.read(true);
  s.browser.confirmAnswerNo = false;
  ok = okObject(reply);
  run.check("n_password_page_user_said_no_gets_no_text", !ok.contains("text") && isFalse(ok, "confirmedByUser"));

  co_await s.open(run.other + "/site/pay.html");
  ok = okObject(co_await s.read(false));
  run.check("n_card_page_stops_ai_read",
            has(texts(ok, "stopped"), "card") && !ok.contains("text") && has(texts(ok, "purchase"), "購入する"));

  co_await s.open(run.other + "/site/buy.html");
  ok = okObject(co_await s.read(false));
  run.check("n_purchase_words_flagged_text_kept", texts(ok, "purchase") == std::vector<std::string>{"カートに入れる"} &&
                                                      textOf(ok, "text").find("VLAN") != std::string::npos);

  existedBefore = fileThere(downloadsProbe());
  run.check("n_download_refused_open", errCode(co_await s.open(run.other + "/download")) == "DOWNLOAD");
  run.check("n_binary_refused_open", errCode(co_await s.open(run.other + "/binary")) == "DOWNLOAD");

  co_await s.open(siteURL);
  std::size_t before = countOf(s.browser, "DOWNLOAD");
  co_await s.siteJS(s.view, "document.getElementById('dl').click(); return 1");
  bool waited = co_await AutoTest::until(agentWait, [&]() { return countOf(s.browser, "DOWNLOAD") > before; });
  run.check("n_download_link_in_page_refused", waited && s.view && viewUri(s.view) == siteURL);
  run.check("n_no_download_file_written", !existedBefore && !fileThere(downloadsProbe()));

  co_await s.open(run.other + "/site/upload.html");
  before = countOf(s.browser, "UPLOAD");
  co_await s.siteJS(s.view, "document.getElementById('f').click(); return 1");
  run.check("n_upload_panel_refused",
            co_await AutoTest::until(agentWait, [&]() { return countOf(s.browser, "UPLOAD") > before; }));

  const std::string blocked = std::string("https://") + kBlockedHost + "/";
  const std::pair<std::string, std::string> rows[] = {
      {blocked, "BLOCKED"},
      {std::string("https://a.b.") + kBlockedHost + "/x", "BLOCKED"},
      {run.other + "/redirect?to=https%3A%2F%2F" + kBlockedHost + "%2F", "BLOCKED"},
      {"https://192.168.0.1/", "PRIVATE"},
      {"https://10.0.0.1/", "PRIVATE"},
      {"https://printer/", "PRIVATE"},
      {"https://3232235521/", "PRIVATE"},
      {"https://printer.local/", "PRIVATE"},
      {"https://[fd00::1]/", "PRIVATE"},
      {"file:///etc/hosts", "SCHEME"},
      {"javascript:alert(1)", "SCHEME"},
      {"http://example.com/", "SCHEME"},
      {"qvn-shell://localhost/offline.html", "SCHEME"},
      {"https://user:secret@example.com/", "URL"},
  };
  Json refusals = Json::object();
  for (const auto& [address, code] : rows) {
    std::string got = errCode(co_await s.open(address));
    refusals[address] = got;
    // The test server's address carries a port that differs between runs.
    const bool served = address.rfind(run.other, 0) == 0;
    run.check(nameOf(code, served ? "other" + address.substr(run.other.size()) : address), got == code);
  }
  run.note("n_refusals", refusals);

  co_await s.open(siteURL);
  before = countOf(s.browser, "BLOCKED");
  co_await s.siteJS(s.view, "location.href = " + lit(blocked) + "; return 1");
  waited = co_await AutoTest::until(agentWait, [&]() { return countOf(s.browser, "BLOCKED") > before; });
  run.check("n_in_page_navigation_to_blocked_stopped", waited && s.view && viewUri(s.view) == siteURL);
}

// Part two: pop-ups, placement, events and forgetting logins.
Task<> popups(Site& s, bool existedBefore) {
  Run& run = s.run;
  const std::string parent = run.other + "/site/oauth-parent.html";
  s.provider = run.shell.origin() + "/site/upload.html";

  co_await s.open(parent);
  co_await s.siteJS(s.view, "document.getElementById('login').click(); return 1");
  bool w = co_await AutoTest::until(agentWait, [&]() {
    WebKitWebView* v = s.firstPopupView();
    return v && viewUri(v) == s.provider && !webkit_web_view_is_loading(v);
  });
  auto list = s.popupWindows();
  SiteContainer* popupBox = list.empty() ? nullptr : SiteContainer::of(gtk_bin_get_child(GTK_BIN(list.front())));
  WebKitWebView* popup = popupBox ? popupBox->web() : nullptr;
  run.check("n_popup_blank_opens_provider_in_child", w && s.popups() == 1 && s.view && viewUri(s.view) == parent);
  run.check("n_popup_has_native_host_band",
            popupBox && popupBox->bandText().find("127.0.0.1") != std::string::npos &&
                gtk_widget_is_ancestor(GTK_WIDGET(popupBox->band()), popupBox->widget()) &&
                NoDropWebView::is(GTK_WIDGET(popup)));
  bool noBridge = false;
  if (popup) {
    auto v = co_await s.siteJS(
        popup, "return typeof window.QvnDesktop === 'undefined' && !window.webkit?.messageHandlers?.qvn");
    // The pop-up's configuration carries no user script: its content manager is the site view's empty one.
    noBridge = v && v->is_boolean() && v->get<bool>() &&
               webkit_web_view_get_user_content_manager(popup) == webkit_web_view_get_user_content_manager(s.view);
  }
  run.check("n_popup_has_no_shell_bridge", noBridge);

  const std::string main = run.shell.origin();
  const std::tuple<std::string, std::string, std::string> rows[] = {
      {"PRIVATE", "https://192.168.0.1/", "192.168.0.1"},
      {"BLOCKED", main + "/redirect?to=https%3A%2F%2F" + kBlockedHost + "%2F", kBlockedHost},
      {"DOWNLOAD", main + "/download", "127.0.0.1"},
      {"SCHEME", "about:blank", "about"},
      {"URL", main + "/" + std::string(AgentRules::maxNavigationURL, 'x'), "127.0.0.1"},
  };
  if (w) {
    for (const auto& [code, url, host] : rows) {
      std::size_t before = s.browser.blocked().size();
      co_await s.siteJS(popup, "location.href = " + lit(url) + "; return 1");
      bool got = co_await s.newRefusal(before, code, host);
      const std::string lowered = Text::asciiLower(code);
      run.check("n_popup_refuses_" + lowered, got && s.popups() > 0 && viewUri(popup) == s.provider);
    }
    std::size_t before = s.browser.blocked().size();
    co_await s.siteJS(popup, "document.getElementById('f').click(); return 1");
    run.check("n_popup_refuses_upload", co_await s.newRefusal(before, "UPLOAD"));
    before = s.browser.blocked().size();
    co_await s.siteJS(popup,
                      "const link = document.createElement('a');\n"
                      "link.href = '/site/article.html';\n"
                      "link.download = 'qvn-qa-download.txt';\n"
                      "document.body.append(link);\n"
                      "link.click();\n"
                      "return 1;");
    bool got = co_await s.newRefusal(before, "DOWNLOAD");
    run.check("n_popup_refuses_download_attribute", got && s.popups() > 0 && viewUri(popup) == s.provider);
  } else {
    for (const char* name : {"private", "blocked", "download", "scheme", "url", "upload", "download_attribute"})
      run.check(std::string("n_popup_refuses_") + name, false);
  }
  run.check("n_popup_writes_no_download_file", !existedBefore && !fileThere(downloadsProbe()));

  Json ok = okObject(co_await call(run, "window.QvnDesktop.agent.readSite()"));
  run.check("n_popup_leaves_parent_session_intact", textOf(s.browser.state(), "url") == parent &&
                                                        textOf(ok, "title") == "ログイン元" &&
                                                        isFalse(ok, "fileInput"));

  if (s.popups() > 0) co_await s.siteJS(popup, "location.href = '/site/oauth-finish.html'; return 1");
  run.check("n_popup_callback_posts_to_opener_and_closes", co_await AutoTest::until(agentWait, [&]() -> Task<bool> {
              auto v = co_await s.siteJS(s.view, "return window.oauthResult");
              co_return v && v->is_string() && v->get<std::string>() == "oauth_ok" && s.popups() == 0;
            }));

  co_await s.siteJS(s.view,
                    "const link = document.createElement('a');\n"
                    "link.href = " +
                        lit(s.provider) +
                        ";\n"
                        "link.target = '_blank';\n"
                        "document.body.append(link);\n"
                        "link.click();\n"
                        "return 1;");
  run.check("n_popup_target_blank_opens_separately", co_await AutoTest::until(agentWait, [&]() {
              WebKitWebView* v = s.firstPopupView();
              return v && viewUri(v) == s.provider && viewUri(s.view) == parent;
            }));

  bool a = co_await s.openPopup();
  bool b = co_await s.openPopup();
  bool c = co_await s.openPopup();
  run.check("n_popup_limit_three", a && b && !c && s.popups() == 3);

  if (auto first = s.popupWindows(); !first.empty()) closeLikeAUser(first.front());
  std::size_t n = s.popups();
  bool d = co_await s.openPopup();
  run.check("n_popup_manual_close_releases_slot", n == 2 && d && s.popups() == 3);

  co_await call(run, "window.QvnDesktop.agent.stopSite()");
  run.check("n_stop_closes_popups", s.popups() == 0);

  bool e = co_await s.openPopup();
  if (GtkWindow* mainWindow = run.shell.window()) closeLikeAUser(mainWindow);
  run.check("n_main_window_close_closes_popups", e && s.popups() == 0);
  if (GtkWindow* mainWindow = run.shell.window()) gtk_widget_show(GTK_WIDGET(mainWindow));

  Json placed = co_await call(run, "window.QvnDesktop.agent.placeSite({ x: 600, y: 80, w: 500, h: 500 })");
  WebKitWebView* mainView = run.shell.webView();
  double zoom = mainView ? webkit_web_view_get_zoom_level(mainView) : 1;
  SiteContainer* box = s.browser.container();
  auto sized = [&]() {
    if (!box || !s.view) return false;
    GtkAllocation ca{}, va{};
    gtk_widget_get_allocation(box->widget(), &ca);
    gtk_widget_get_allocation(GTK_WIDGET(s.view), &va);
    return std::abs(ca.width - 500 * zoom) < 1 && std::abs(va.height - (ca.height - SiteContainer::bandHeight)) < 1;
  };
  // GTK lays the overlay out on its next frame.
  std::function<bool()> sizedCheck = sized;
  auto waitSized = AutoTest::until(agentWait, sizedCheck);
  bool laidOut = co_await waitSized;
  // Docked means lying in the overlay that holds the main view.
  bool inMain = box && gtk_widget_get_parent(box->widget()) == GTK_WIDGET(run.shell.overlay());
  run.check("n_place_docked_over_main", !placed.contains("err") && inMain && s.browser.docked() && laidOut);
  run.check("n_host_band_drawn_by_shell", box && box->bandText().find("127.0.0.1") != std::string::npos);
  GtkAllocation va{};
  if (s.view) gtk_widget_get_allocation(GTK_WIDGET(s.view), &va);
  GtkAllocation ca{};
  if (box) gtk_widget_get_allocation(box->widget(), &ca);
  run.note("n_place_frame", "(" + shortest(va.x - ca.x) + ", " + shortest(va.y - ca.y) + ", " + shortest(va.width) +
                                ", " + shortest(va.height) + ")");

  run.check("n_place_bad_rect_refused",
            errCode(co_await call(run, "window.QvnDesktop.agent.placeSite({ x: 0, y: 0, w: 10, h: 10 })")) == "RECT");

  bool f = co_await s.openPopup();
  co_await call(run, "window.QvnDesktop.agent.hideSite()");
  ok = okObject(co_await call(run, "window.QvnDesktop.agent.siteState()"));
  run.check("n_hide_site", box && !gtk_widget_get_visible(box->widget()) && isFalse(ok, "visible"));
  run.check("n_hide_site_closes_popups", f && s.popups() == 0);

  co_await call(run, "window.QvnDesktop.agent.placeSite(null)");
  GtkWidget* top = s.view ? gtk_widget_get_toplevel(GTK_WIDGET(s.view)) : nullptr;
  run.check("n_place_back_to_own_window", s.view && !s.browser.docked() && top && gtk_widget_is_toplevel(top) &&
                                              top != GTK_WIDGET(run.shell.window()));

  std::string summary = co_await AutoTest::jsText(
      run.shell, "return JSON.stringify(window.__siteEvents.map(e => e.type + ':' + (e.detail.reason || '')))");
  run.note("n_events_sample", summary.substr(0, 300));
  run.check("n_site_events_reach_page", summary.find("state:") != std::string::npos &&
                                            summary.find("blocked:BLOCKED") != std::string::npos &&
                                            summary.find("blocked:DOWNLOAD") != std::string::npos);
  run.check("n_blocked_log_has_host_only",
            std::none_of(s.browser.blocked().begin(), s.browser.blocked().end(),
                         [](const std::string& e) { return e.find_first_of("/?") != std::string::npos; }));

  bool g = co_await s.openPopup();
  s.browser.confirmAnswerNo = true;
  Json first = co_await call(run, "window.QvnDesktop.agent.forgetSiteLogins()");
  std::size_t left = s.popups();
  s.browser.confirmAnswerNo = false;
  bool kept = has(co_await cookieNames(s.browser.store()), "qvn_site");
  Json second = co_await call(run, "window.QvnDesktop.agent.forgetSiteLogins()");
  bool gone = !has(co_await cookieNames(s.browser.store()), "qvn_site");
  auto r1 = first.find("ok"), r2 = second.find("ok");
  bool no = r1 != first.end() && r1->is_boolean() && !r1->get<bool>();
  bool yes = r2 != second.end() && r2->is_boolean() && r2->get<bool>();
  run.check("n_forget_site_logins_asks_first", no && kept && yes && gone);
  run.check("n_forget_site_logins_closes_popups_on_confirmation", g && left == 1 && s.popups() == 0);

  s.browser.hide();
}

}  // namespace

Task<> siteBrowser(Run& run) {
  Site s{run, run.parts.site(), nullptr, ""};
  bool existedBefore = false;
  co_await pages(s, existedBefore);
  co_await popups(s, existedBefore);
}

}  // namespace qvn::AgentTest
