// The guarded second browser: other sites for the page's agent, in a web
// context of their own (own cookies and storage, no page bridge, no
// downloads or uploads), docked over the page or in a window of its own.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "base/main-hop.h"
#include "core/agent/blocklist.h"
#include "core/agent/site-open-watch.h"
#include "core/agent/site-place.h"
#include "core/agent/site-proxy.h"

namespace qvn {

class MainView;
class PageEmitter;
class SiteContainer;

class SiteBrowser {
 public:
  static constexpr const char* storeID = "6F1D2C3A-4B5E-4A7F-9C81-0D2E3F4A5B6C";
  static constexpr const char* readWorld = "qvn-reader";
  static constexpr int maxPopups = 3;

  // What the browser needs of the application beside the main view: the
  // main window it is placed by, the overlay it docks in (both none before
  // the window is built), and the guard that refuses the page bridge to
  // every view it makes.
  struct Hooks {
    std::function<GtkWindow*()> window;
    std::function<GtkOverlay*()> overlay;
    std::function<void(WebKitWebView*)> guardView;
  };

  // Docks over `main` and tells the page through `emitter`.
  SiteBrowser(const MainView& main, const PageEmitter& emitter, Hooks hooks);
  ~SiteBrowser();
  SiteBrowser(const SiteBrowser&) = delete;
  SiteBrowser& operator=(const SiteBrowser&) = delete;

  using Done = std::function<void(std::optional<std::string>)>;
  using ReadDone = std::function<void(std::optional<nlohmann::json>, std::optional<std::string>)>;

  // ---- placement
  // Docks over the main view at the page's rect (nullptr: the own window);
  // a refusal text when the rect is unusable.
  std::optional<std::string> place(const nlohmann::json* rect);
  void hide();
  void closePopups();
  void mainWillNavigate();
  void mainResized();

  // ---- navigation
  // Checks, shows and loads the address; `done` gets nothing once the page
  // has loaded, else the refusal text. Exactly one call per open.
  void open(const std::string& address, Done done);
  void stop();
  bool reload();
  nlohmann::json state() const;
  void forgetLogins(std::function<void(bool)> done);
  void confirm(const std::string& title, const std::string& message, const std::string& ok,
               std::function<void(bool)> done);

  // ---- reading
  void read(bool byUser, ReadDone done);

  // ---- what the scripted self-check looks at
  WebKitWebView* webView() const { return webView_; }
  SiteContainer* container() const { return container_; }
  GtkWindow* window() const { return window_; }
  bool docked() const { return docked_; }
  const std::vector<std::string>& blocked() const { return blocked_; }
  const std::vector<std::string>& confirms() const { return confirms_; }
  WebKitWebsiteDataManager* store();
  bool confirmAnswerNo = false;

 private:
  struct Popup {
    GtkWindow* window;
    bool hasCommittedPage = false;
  };
  struct Waiter {
    std::uint64_t generation;
    Done done;
  };

  WebKitWebView* ensure();
  WebKitWebContext* context();
  const Blocklist& blocklist();
  void showOwnWindow();
  void dockedChildPosition(GtkAllocation* allocation);

  void endOpen(std::optional<std::string> result);
  // Ends the site view's web process after a time-out: a page whose scripts
  // never return would otherwise hold every later open and read.
  void endStuckPage();
  void note(const std::string& reason, const std::optional<std::string>& address);
  void emitState();
  void closePopup(WebKitWebView* view);
  bool known(WebKitWebView* view) const { return view == webView_ || popups_.count(view); }
  void watch(WebKitWebView* view);
  // `stamp`: the open the decision belongs to (SiteOpenWatch::stamp).
  void checkNavigation(WebKitWebView* view, WebKitPolicyDecision* decision, const std::string& url,
                       std::uint64_t stamp);
  // Resolves the address's host; `then` gets the refusal of a private address.
  void resolve(const std::string& url, std::function<void(std::optional<std::string>)> then);
  void load(const std::string& address, Done done);
  void refuseNavigation(WebKitWebView* view, const std::string& text, const std::string& url, std::uint64_t stamp);
  // Once the open's page has loaded: its sub-frames are counted in the page,
  // which also lets a move the page made at once reach its decision first.
  void countSubFrames();
  // Ends the pending open when the watch has its answer.
  void settleOpen();
  void decideResponse(WebKitWebView* view, WebKitResponsePolicyDecision* decision);
  GtkWidget* makePopup(WebKitWebView* opener, WebKitNavigationAction* action);

  static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer);
  static void onLoadChanged(WebKitWebView*, WebKitLoadEvent, gpointer);
  static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer);
  static void onProcessEnded(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer);
  static GtkWidget* onCreate(WebKitWebView*, WebKitNavigationAction*, gpointer);
  static void onClose(WebKitWebView*, gpointer);
  static gboolean onFileChooser(WebKitWebView*, WebKitFileChooserRequest*, gpointer);
  static gboolean onPermission(WebKitWebView*, WebKitPermissionRequest*, gpointer);
  static void onDownload(WebKitWebContext*, WebKitDownload*, gpointer);
  static gboolean onOwnWindowDelete(GtkWidget*, GdkEvent*, gpointer);
  static gboolean onPopupDelete(GtkWidget*, GdkEvent*, gpointer);

  const MainView& main_;
  const PageEmitter& emitter_;
  Hooks hooks_;
  WebKitWebView* webView_ = nullptr;
  SiteContainer* container_ = nullptr;
  GtkWindow* window_ = nullptr;
  std::map<WebKitWebView*, Popup> popups_;
  bool isForgettingLogins_ = false;
  std::vector<std::string> confirms_;
  bool docked_ = false;
  std::optional<Blocklist> blocklist_;
  const bool allowLoopback_;
  std::vector<std::string> blocked_;
  std::optional<Waiter> waiter_;
  WebKitWebsiteDataManager* store_ = nullptr;
  // The network guard of the store; when it could not start, the error
  // number, and every open is refused.
  std::unique_ptr<SiteProxy> guard_;
  int guardError_ = 0;
  WebKitWebContext* context_ = nullptr;

  // Our own load generation in place of a navigation identity.
  std::uint64_t generation_ = 0;
  SiteOpenWatch watch_;
  // A crashing page is reloaded once per open, not forever.
  bool reloadedAfterCrash_ = false;
  // The last refused navigation of the pending open: a main-frame load that
  // fails for it ends the open with its text rather than a load error.
  std::optional<std::pair<std::string, std::string>> lastRefusal_;
  // The docked rect and the main view's size when it was placed.
  SitePlace::Rect dockRect_;
  int dockW_ = 0, dockH_ = 0;
  int lastMainW_ = 0, lastMainH_ = 0;
  // Callbacks that may outlive the browser hold a watch of it.
  Lifetime<SiteBrowser> life_{this};
};

}  // namespace qvn
