/*
 * Builds the main web view with the context it runs in, and passes simple commands on to it.
 * build() goes in a fixed order: private folders, the context with its store, extension and cookie
 * file, the page scripts, and last the view, made from what is already set up. The constructor's
 * origin feeds the extension, the scripts, the offline handler and siteOrigin(). Until build() has
 * run view_ is null, so commands do nothing and address() gives none.
 */
#include "desktop/shell/main-view.h"

#include <algorithm>
#include <iostream>

#include "base/config.h"
#include "base/files.h"
#include "base/text.h"
#include "core/rules/constants.h"
#include "core/rules/url-rules.h"
#include "core/rules/url.h"
#include "core/shell/page-events.h"
#include "core/shell/private-folders.h"
#include "desktop/shell/no-downloads.h"
#include "desktop/shell/offline-handler.h"
#include "desktop/shell/webkit-quirks.h"

namespace qvn {
namespace {

// Without the extension no bridge message reaches us: say so once, plainly.
std::string webExtensionDir() {
  auto dir = Config::webExtensionDir();
  std::error_code ec;
  if (!std::filesystem::is_regular_file(dir / "qvn-webext.so", ec))
    std::cerr << "[qvn] qvn-webext.so が見つかりません (" << dir.string() << ")" << std::endl;
  // Returned even when the extension is missing, so the program still starts after the message.
  return dir.string();
}

}  // namespace

MainView::MainView(std::string origin, std::string nonce) : origin_(std::move(origin)), nonce_(std::move(nonce)) {}

// The context lives as long as the process: the view and the site browser's
// pop-ups refer to it until the very end.
MainView::~MainView() = default;

// Reads a page script and fills in its placeholders. A file that is missing or not valid UTF-8
// gives a message and an empty script, since WebKit takes script text as UTF-8.
std::string MainView::scriptSource(const std::string& name) const {
  auto text = Files::readAll(Config::resourceDir() / (name + ".js"));
  if (!text || !g_utf8_validate(text->data(), static_cast<gssize>(text->size()), nullptr)) {
    std::cerr << "[qvn] " << name << ".js が見つかりません" << std::endl;
    return {};
  }
  Text::replaceAll(*text, "__QVN_SCHEME__", Rules::scheme);
  // The brackets make a one-element list around the origin's literal.
  Text::replaceAll(*text, "__QVN_ORIGINS__", "[" + PageEvents::literal(origin_) + "]");
  Text::replaceAll(*text, "__QVN_NONCE__", nonce_);
  return *text;
}

WebKitWebView* MainView::build() {
  // WebKit makes its folders and files with the umask: they must be private first.
  if (!PrivateFolders::prepare(Config::dataDir(), Config::cacheDir()))
    std::cerr << "[qvn] データのフォルダを本人だけのものにできませんでした" << std::endl;
  auto dataDir = (Config::dataDir() / "webkit").string();
  auto cacheDir = (Config::cacheDir() / "webkit").string();
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", dataDir.c_str(), "base-cache-directory", cacheDir.c_str(), nullptr);
  context_ = webkit_web_context_new_with_website_data_manager(manager);
  // The context holds its own reference to the manager, so ours can go.
  g_object_unref(manager);
  // Our web-process extension carries bridge messages with their frame and origin.
  webkit_web_context_set_web_extensions_directory(context_, webExtensionDir().c_str());
  // The context takes over the floating variant, so nothing is released here. This must be set
  // before a web process starts, as the extension receives it when it is initialised.
  webkit_web_context_set_web_extensions_initialization_user_data(context_, g_variant_new_string(origin_.c_str()));
  webkit_cookie_manager_set_persistent_storage(webkit_web_context_get_cookie_manager(context_),
                                               PrivateFolders::cookieFile(Config::dataDir()).c_str(),
                                               WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);

  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  for (const char* name : {"bridge", "storage-snapshot"}) {
    std::string src = scriptSource(name);
    // Runs in the top frame only, ahead of the page's own scripts; the two null lists leave it
    // unrestricted by address.
    WebKitUserScript* script = webkit_user_script_new(src.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(ucm, script);
    webkit_user_script_unref(script);
  }

  // Both are set on the context before the view exists, so they are in place for its first load.
  OfflineHandler::install(context_, origin_);
  NoDownloads::guard(context_);

  // Context and content manager can only be given at construction, hence g_object_new.
  view_ = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", ucm, nullptr));
  g_object_unref(ucm);
  NoDownloads::trimMenus(view_);
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  // Lets window.open work without a user gesture; such requests arrive at the view's create
  // signal.
  webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
  webkit_settings_set_enable_developer_extras(settings, !Config::isRelease);
  // The page's cream backdrop shows until the page paints.
  GdkRGBA bg{1.0, 0.988, 0.969, 1.0};
  webkit_web_view_set_background_color(view_, &bg);
  return view_;
}

void MainView::load(const std::string& url) {
  if (view_) webkit_web_view_load_uri(view_, url.c_str());
}

std::optional<std::string> MainView::address() const {
  if (!view_) return std::nullopt;
  const char* uri = webkit_web_view_get_uri(view_);
  if (!uri) return std::nullopt;
  return WebKitQuirks::address(uri);
}

std::optional<std::string> MainView::siteOrigin() const {
  auto a = address();
  if (!a || !Rules::siteOrigin(*a, origin_)) return std::nullopt;
  return origin_;
}

void MainView::zoomIn() {
  // Steps by 0.1 and stops at 3.0: from 2.95 it goes to 3.0, not 3.05.
  if (view_) webkit_web_view_set_zoom_level(view_, std::min(webkit_web_view_get_zoom_level(view_) + 0.1, 3.0));
}
void MainView::zoomOut() {
  // The lower stop is 0.5, so 0.55 becomes 0.5, not 0.45.
  if (view_) webkit_web_view_set_zoom_level(view_, std::max(webkit_web_view_get_zoom_level(view_) - 0.1, 0.5));
}
void MainView::zoomReset() {
  if (view_) webkit_web_view_set_zoom_level(view_, 1.0);
}
void MainView::reload() {
  if (view_) webkit_web_view_reload(view_);
}
void MainView::goBack() {
  if (view_) webkit_web_view_go_back(view_);
}
void MainView::goForward() {
  if (view_) webkit_web_view_go_forward(view_);
}

}  // namespace qvn
