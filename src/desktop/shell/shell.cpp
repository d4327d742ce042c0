#include "desktop/shell/shell.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "base/config.h"
#include "core/rules/constants.h"
#include "base/files.h"
#include "base/ids.h"
#include "core/rules/url.h"
#include "core/rules/url-rules.h"
#include "core/linux/settings-panel.h"
#include "desktop/shell/main-view-policy.h"
#include "core/shell/frame-restore.h"
#include "desktop/shell/offline-handler.h"
#include "desktop/shell/work-areas.h"
#include "core/shell/page-events.h"
#include "base/replace.h"
#include "base/text.h"

namespace qvn {
namespace {

constexpr int kMinContentW = 400;
constexpr int kMinContentH = 560;

std::filesystem::path frameFile() { return Config::dataDir() / "window-state.json"; }

std::filesystem::path webExtensionDir() {
  // The build tree keeps the module beside the executable.
  auto local = Config::exeDir() / "web-extensions";
  std::error_code ec;
  if (!Config::exeDir().empty() && std::filesystem::exists(local / "qvn-webext.so", ec)) return local;
  return build::webExtensionDir;
}

}  // namespace

void Shell::setStatus(const Status& status) {
  status_ = status;
  statusChanged();
  qa("set-status answers=" + std::to_string(status_.answers));
}

void Shell::pageOK() {
  lastOk_ = Rules::nowMs();
  qa("page-ok");
  backupCheckDue();
}

std::string Shell::resourceSource(const std::string& name) const {
  auto text = Files::readAll(Config::resourceDir() / (name + ".js"));
  if (!text || !g_utf8_validate(text->data(), static_cast<gssize>(text->size()), nullptr)) {
    std::cerr << "[qvn] " << name << ".js が見つかりません" << std::endl;
    return {};
  }
  Rules::replaceAll(*text, "__QVN_SCHEME__", Rules::scheme);
  Rules::replaceAll(*text, "__QVN_ORIGINS__", "[" + PageEvents::literal(origin_) + "]");
  Rules::replaceAll(*text, "__QVN_NONCE__", nonce_);
  return *text;
}

void Shell::start(bool hidden) {
  loadSignIn();

  auto dataDir = (Config::dataDir() / "webkit").string();
  auto cacheDir = (Config::cacheDir() / "webkit").string();
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", dataDir.c_str(), "base-cache-directory", cacheDir.c_str(), nullptr);
  context_ = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  // Our web-process extension carries bridge messages with their frame and origin.
  webkit_web_context_set_web_extensions_directory(context_, webExtensionDir().c_str());
  webkit_cookie_manager_set_persistent_storage(webkit_web_context_get_cookie_manager(context_),
                                               (Config::dataDir() / "webkit" / "cookies.sqlite").c_str(),
                                               WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);

  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  for (const char* name : {"bridge", "storage-snapshot"}) {
    std::string src = resourceSource(name);
    WebKitUserScript* script =
        webkit_user_script_new(src.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(ucm, script);
    webkit_user_script_unref(script);
  }

  OfflineHandler::install(context_, origin_);

  webView_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                          "user-content-manager", ucm, nullptr));
  g_object_unref(ucm);
  attachBridge();
  WebKitSettings* settings = webkit_web_view_get_settings(webView_);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
  webkit_settings_set_enable_developer_extras(settings, !Config::isRelease);
  // The window colour shows until the page paints.
  GdkRGBA bg{1.0, 0.988, 0.969, 1.0};
  webkit_web_view_set_background_color(webView_, &bg);

  GtkWidget* win = gtk_application_window_new(app_);
  window_ = GTK_WINDOW(win);
  anchorSignIn();
  gtk_window_set_title(window_, "クオルバニ問題集");
  gtk_window_set_default_size(window_, 1440, 900);
  gtk_widget_set_size_request(GTK_WIDGET(webView_), kMinContentW, kMinContentH);
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, "window { background-color: rgb(255, 252, 247); }", -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(win), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
  overlay_ = GTK_OVERLAY(gtk_overlay_new());
  gtk_container_add(GTK_CONTAINER(overlay_), GTK_WIDGET(webView_));
  gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(overlay_));
  gtk_widget_show(GTK_WIDGET(overlay_));
  g_signal_connect(win, "delete-event", G_CALLBACK(onDelete), this);
  g_signal_connect(win, "configure-event", G_CALLBACK(onConfigure), this);
  gtk_widget_show(GTK_WIDGET(webView_));

  restoreFrame();

  MainViewPolicy::install(*this);

  std::string start = origin_ + "/";
  webkit_web_view_load_uri(webView_, start.c_str());
  // The load watchdog joins here when it lands.

  if (Config::autotest) {
    gtk_widget_show(win);
  } else if (!hidden) {
    show();
  } else {
    gtk_widget_realize(win);
  }
  qa("window-number " + std::to_string(gtk_application_window_get_id(GTK_APPLICATION_WINDOW(win))));
  startPresence();
}

void Shell::restoreFrame() {
  auto screens = WorkAreas::current();
  auto d = FrameRestore::decide(Files::readAll(frameFile()), screens.areas, screens.main);
  if (d.frame) {
    gtk_window_set_default_size(window_, int(d.frame->w), int(d.frame->h));
    gtk_window_move(window_, int(d.frame->x), int(d.frame->y));
  } else {
    gtk_window_set_default_size(window_, std::max(int(d.defaultW), kMinContentW),
                                std::max(int(d.defaultH), kMinContentH));
    gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  }
}

void Shell::saveFrame() {
  if (!window_) return;
  int x = 0, y = 0, w = 0, h = 0;
  gtk_window_get_position(window_, &x, &y);
  gtk_window_get_size(window_, &w, &h);
  Files::writePrivate(frameFile(), FrameRestore::encode({double(x), double(y), double(w), double(h)}));
}

void Shell::scheduleFrameSave() {
  if (saveTimer_) g_source_remove(saveTimer_);
  saveTimer_ = g_timeout_add(500, onSaveTimer, this);
}

gboolean Shell::onSaveTimer(gpointer self) {
  auto* s = static_cast<Shell*>(self);
  s->saveTimer_ = 0;
  s->saveFrame();
  int w = 0, h = 0;
  gtk_window_get_size(s->window_, &w, &h);
  if (w != s->lastW_ || h != s->lastH_) {
    s->lastW_ = w;
    s->lastH_ = h;
    s->siteMainResized();
  }
  return G_SOURCE_REMOVE;
}

gboolean Shell::onConfigure(GtkWidget*, GdkEvent*, gpointer self) {
  auto* s = static_cast<Shell*>(self);
  if (gtk_widget_get_visible(GTK_WIDGET(s->window_))) s->scheduleFrameSave();
  return FALSE;
}

gboolean Shell::onDelete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* s = static_cast<Shell*>(self);
  s->closeSitePopups();
  s->saveFrame();
  gtk_widget_hide(GTK_WIDGET(s->window_));
  s->qa("closed-hidden");
  return TRUE;  // never closed, only hidden: the page lives on
}

void Shell::show() {
  if (!window_) return;
  gtk_window_deiconify(window_);
  gtk_window_present(window_);
}

void Shell::hide() {
  closeSitePopups();
  if (!window_) return;
  saveFrame();
  gtk_widget_hide(GTK_WIDGET(window_));
}

void Shell::navigate(std::string_view path) {
  if (path.empty() || path[0] != '/' || path.substr(0, 2) == "//") return;
  std::string url = origin_ + std::string(path);
  if (!Rules::comps(url)) return;
  if (!webView_) return;
  webkit_web_view_load_uri(webView_, url.c_str());
  show();
}

bool Shell::openOutside(const std::string& url) {
  auto c = Rules::comps(url);
  const std::string scheme = c && c->scheme ? Text::asciiLower(*c->scheme) : "";
  if (scheme != "http" && scheme != "https" && scheme != "mailto") {
    qa("external-refused");
    return false;
  }
  qa("external");
  if (Config::autotest) {
    outsideOpened_.push_back(url);
    return true;
  }
  GError* err = nullptr;
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &err)) {
    std::cerr << "[qvn] 既定のブラウザで開けませんでした" << std::endl;
    g_clear_error(&err);
    return false;
  }
  return true;
}

bool Shell::openPrivacy(const std::string& kind) {
  auto link = Rules::privacyURL(kind);
  if (!link || !Rules::comps(*link)) {
    qa("privacy-refused");
    return false;
  }
  qa("privacy");
  if (Config::autotest) {
    outsideOpened_.push_back(*link);
    return true;
  }
  return LinuxSettings::open(*link);
}

void Shell::mainNavigated() {
  // A new page of the origin reports afresh.
  status_ = Status();
  statusChanged();
  siteMainWillNavigate();
  // The load watch joins here with its subsystem.
  qa("navigate");
}

void Shell::addPreview(GtkWindow* preview) {
  std::erase_if(previews_, [](GtkWindow* w) {
    if (gtk_widget_get_visible(GTK_WIDGET(w))) return false;
    gtk_widget_destroy(GTK_WIDGET(w));
    return true;
  });
  previews_.push_back(preview);
  g_signal_connect(preview, "delete-event", G_CALLBACK(gtk_widget_hide_on_delete), nullptr);
}

void Shell::openCurrentInBrowser() {
  if (!webView_) return;
  const char* uri = webkit_web_view_get_uri(webView_);
  if (!uri) return;
  auto c = Rules::comps(Rules::rfcForm(uri));
  if (!c || !c->scheme || *c->scheme != "https") return;
  openOutside(Rules::rfcForm(uri));
}

std::optional<std::string> Shell::currentSiteOrigin() const {
  if (!webView_) return std::nullopt;
  const char* uri = webkit_web_view_get_uri(webView_);
  if (!uri || !Rules::siteOrigin(Rules::rfcForm(uri), origin_)) return std::nullopt;
  return origin_;
}

void Shell::zoomIn() {
  if (webView_) webkit_web_view_set_zoom_level(webView_, std::min(webkit_web_view_get_zoom_level(webView_) + 0.1, 3.0));
}
void Shell::zoomOut() {
  if (webView_) webkit_web_view_set_zoom_level(webView_, std::max(webkit_web_view_get_zoom_level(webView_) - 0.1, 0.5));
}
void Shell::zoomReset() {
  if (webView_) webkit_web_view_set_zoom_level(webView_, 1.0);
}
void Shell::reload() {
  if (webView_) webkit_web_view_reload(webView_);
}
void Shell::goBack() {
  if (webView_) webkit_web_view_go_back(webView_);
}
void Shell::goForward() {
  if (webView_) webkit_web_view_go_forward(webView_);
}

void Shell::emit(const std::string& name, const nlohmann::json& payload) {
  if (!webView_) return;
  const char* uri = webkit_web_view_get_uri(webView_);
  if (!uri || !Rules::siteOrigin(Rules::rfcForm(uri), origin_)) return;
  std::string json;
  try {
    json = payload.dump();
  } catch (const nlohmann::json::exception&) {
    return;  // a value JSON cannot hold: the event is dropped
  }
  std::string script = PageEvents::emitScript(nonce_, name, json);
  webkit_web_view_evaluate_javascript(webView_, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
}

void Shell::emitSite(const std::string& name, const nlohmann::json& payload) { emit(name, payload); }
void Shell::emitZunda(const std::string& name, const nlohmann::json& payload) { emitSite(name, payload); }

std::string Shell::literal(std::string_view text) { return PageEvents::literal(text); }

void Shell::qa(const std::string& text) {
  if (!Config::qaLog) return;
  events_.push_back(text);
  std::fprintf(stdout, "[qvn-qa] %s\n", text.c_str());
  std::fflush(stdout);
}

}  // namespace qvn
