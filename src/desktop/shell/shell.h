// The application's central object. It keeps the main window, the main view,
// the page emitter and the components it owns, and offers their operations
// to the rest of the program in one place.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/bridge/status.h"

namespace qvn {

class DesktopHandoff;
class LoadWatch;
class MainView;
class MainWindow;
class PageEmitter;
class ShellServices;

class Shell {
 public:
  explicit Shell(GtkApplication* app);
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // Builds the view and the window, loads the origin and starts the presence.
  // `activate` false only maps the window at start, without activating it.
  void start(bool hidden, bool activate = true);
  // `time`: the X time of the user's action that asked for it, when known,
  // so a window manager that refuses focus to late requests lets it through.
  void show(std::uint32_t time = 0);
  void hide();
  void saveFrame();
  // Whether a status area shows our icon; without one the window is
  // minimised where it would be hidden.
  void statusAreaChanged(bool present);
  void navigate(std::string_view path);
  void openCurrentInBrowser();
  // Hands an http(s) or mailto address to the desktop's default handler;
  // true when handed over. When no handler took it the user is told in an
  // alert, unless `tellUser` is false (the page asked and gets the answer).
  bool openOutside(const std::string& url, bool tellUser = true);
  // Opens the desktop's privacy settings for "microphone" or "speech".
  bool openPrivacy(const std::string& kind);
  // A main-frame navigation on the origin: the page reports afresh, and a
  // load watch of `wait` seconds starts for the address.
  void mainNavigated(const std::string& address, double wait);
  // A main-frame navigation to the offline page: only a docked site view hides.
  void offlineNavigated();
  // Shows the offline page unless the page reports itself loaded within
  // `seconds` or the address's host answers.
  void watchNavigation(const std::string& address, double seconds);
  // Keeps an image preview window; closed previews are dropped.
  void addPreview(GtkWindow* preview);
  std::optional<std::string> currentSiteOrigin() const;

  // The application's components, for the composition root (desktop/app).
  ShellServices& services() { return *services_; }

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

  GtkApplication* app() const { return app_; }
  GtkWindow* window() const;
  WebKitWebView* webView() const;
  WebKitWebContext* context() const;
  // Holds the main view; a docked site view lies over it.
  GtkOverlay* overlay() const { return overlay_; }
  MainView& mainView() { return *view_; }
  // The one emitter of page events, for the components that send them.
  const PageEmitter& emitter() const { return *emitter_; }
  MainWindow* mainWindow() { return window_.get(); }
  const std::string& origin() const { return origin_; }
  const std::string& nonce() const { return nonce_; }

  // Where addresses, settings panels and file panels go; scripted runs
  // install a recorder before start.
  DesktopHandoff& handoff() { return *handoff_; }
  void setHandoff(std::unique_ptr<DesktopHandoff> handoff);

  // An alert for the user, queued behind the current work.
  void tell(const std::string& title, const std::string& message);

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

  GtkApplication* app_;
  std::string origin_;
  std::string nonce_;
  std::unique_ptr<DesktopHandoff> handoff_;
  std::unique_ptr<MainView> view_;
  std::unique_ptr<MainWindow> window_;
  std::unique_ptr<PageEmitter> emitter_;
  std::unique_ptr<LoadWatch> watch_;
  GtkOverlay* overlay_ = nullptr;
  std::vector<GtkWindow*> previews_;
  Status status_;
  std::uint64_t lastOk_ = 0;
  std::unique_ptr<ShellServices> services_;
};

}  // namespace qvn
