// The application's central object: the main window, its web view and the
// per-application components made on first use.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/bridge/status.h"

namespace qvn {

class Bridge;
class OwnCli;
class OwnKeys;
class FolderStore;
class DataService;
class Resident;
class SignIn;
class SiteBrowser;
class WebAuth;

class Shell {
 public:
  explicit Shell(GtkApplication* app);
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  void start(bool hidden);
  void show();
  void hide();
  void saveFrame();
  void navigate(std::string_view path);
  void openCurrentInBrowser();
  // Hands an http(s) or mailto address to the desktop's default handler
  // (recorded instead in the scripted self-check build); true when handed over.
  bool openOutside(const std::string& url);
  // Opens the desktop's privacy settings for "microphone" or "speech".
  bool openPrivacy(const std::string& kind);
  // A main-frame navigation arrived on the origin.
  void mainNavigated();
  // Keeps an image preview window; closed previews are dropped.
  void addPreview(GtkWindow* preview);
  std::optional<std::string> currentSiteOrigin() const;

  // The storage service: snapshot jobs, backup checks and the data menu.
  DataService& data();
  // The desktop presence: status item, tray menu, tick, notifications, hotkey.
  Resident& resident();
  // The guarded browser of other sites, docked over the main view or in its own window.
  SiteBrowser& site();

  void zoomIn();
  void zoomOut();
  void zoomReset();
  void reload();
  void goBack();
  void goForward();

  // The page's last accepted study status and its page-loaded signal.
  const Status& status() const { return status_; }
  void setStatus(const Status& status);
  std::uint64_t lastOk() const { return lastOk_; }
  void pageOK();
  // Every web view other than the main one: its bridge messages are refused.
  static void guardView(WebKitWebView* view);

  void emitSite(const std::string& name, const nlohmann::json& payload);
  void emitZunda(const std::string& name, const nlohmann::json& payload);
  static std::string literal(std::string_view text);
  void qa(const std::string& text);

  GtkApplication* app() const { return app_; }
  GtkWindow* window() const { return window_; }
  WebKitWebView* webView() const { return webView_; }
  // Holds the main view; a docked site view lies over it.
  GtkOverlay* overlay() const { return overlay_; }
  WebKitWebContext* context() const { return context_; }
  const std::string& origin() const { return origin_; }
  const std::string& nonce() const { return nonce_; }
  const std::vector<std::string>& events() const { return events_; }
  const std::vector<std::string>& outsideOpened() const { return outsideOpened_; }

  // The AI assistants, each made on first use.
  OwnCli& ownCli();
  OwnKeys& ownKeys();
  // The folders granted to the page's agent, made on first use.
  FolderStore& folders();
  // The sign-in handoff and its session in the user's browser.
  SignIn& signIn();
  WebAuth& webAuth();

  // Menu items carry an identifier; the presence dispatches them.
  std::function<void(const std::string&)> menuDispatch;

 private:
  // Where the shell meets its components; defined with the components in
  // desktop/app/shell-components.cpp, so the shell itself depends on none.
  void attachBridge();
  void loadSignIn();
  void anchorSignIn();
  void startPresence();
  void statusChanged();
  void backupCheckDue();
  void closeSitePopups();
  void siteMainWillNavigate();
  void siteMainResized();

  void emit(const std::string& name, const nlohmann::json& payload);
  std::string resourceSource(const std::string& name) const;
  void restoreFrame();
  void scheduleFrameSave();
  static gboolean onDelete(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean onConfigure(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean onSaveTimer(gpointer self);

  GtkApplication* app_;
  std::string origin_;
  std::string nonce_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* webView_ = nullptr;
  GtkOverlay* overlay_ = nullptr;
  int lastW_ = 0, lastH_ = 0;
  WebKitWebContext* context_ = nullptr;
  guint saveTimer_ = 0;
  std::vector<std::string> events_;
  std::vector<std::string> outsideOpened_;
  std::vector<GtkWindow*> previews_;
  Status status_;
  std::uint64_t lastOk_ = 0;
  std::unique_ptr<Bridge> bridge_;
  std::unique_ptr<OwnCli> ownCli_;
  std::unique_ptr<OwnKeys> ownKeys_;
  std::unique_ptr<FolderStore> folders_;
  std::unique_ptr<DataService> data_;
  std::unique_ptr<Resident> resident_;
  std::unique_ptr<SiteBrowser> site_;
  std::unique_ptr<WebAuth> webAuth_;
  std::unique_ptr<SignIn> signIn_;
};

}  // namespace qvn
