/*
 * Builds the site browser on first use and moves its one view between the main window's overlay
 * and a window of its own. ensure() pulls in the rest in order: the blocklist, the data store with
 * its network guard, the context with its request guard, then the view inside a container. place()
 * only reparents that container, so the loaded page survives a change of place, and hide() keeps
 * it as well. State changes and blocked addresses go to the page as events through the emitter.
 * Callbacks that can come back late check life_ before they touch members.
 */
#include "desktop/agent/site-browser.h"

#include <sys/stat.h>

#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>

#include "base/config.h"
#include "base/files.h"
#include "core/agent/site-address.h"
#include "core/shell/frame-restore.h"
#include "desktop/agent/no-drop-web-view.h"
#include "desktop/agent/site-container.h"
#include "desktop/agent/site-guard.h"
#include "desktop/agent/site-network-guard.h"
#include "desktop/dialogs/dialogs.h"
#include "desktop/shell/main-view.h"
#include "desktop/shell/page-emitter.h"
#include "desktop/shell/qa-log.h"
#include "desktop/shell/work-areas.h"

namespace qvn {
namespace {

constexpr const char* kBrowserTitle = "クオルバニ問題集 のブラウザ";

// A release build refuses whatever the environment says; elsewhere the self-check allows it, and
// otherwise only the exact value "1" does.
bool loopbackAllowed() {
  if (Config::isRelease) return false;
  if (Config::autotest) return true;
  return Config::env("QVN_SITE_ALLOW_LOOPBACK") == "1";
}

std::filesystem::path ownWindowFile() { return Config::dataDir() / "site-window-state.json"; }

// WebKit makes its folders with the process umask: make them owner-only first.
void makePrivateDir(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  ::chmod(dir.c_str(), 0700);
}

// GtkOverlay asks this for each of its children. FALSE leaves a child to the overlay's default
// placement, so only the site container is positioned here.
gboolean onOverlayPosition(GtkOverlay*, GtkWidget* widget, GtkAllocation* allocation, gpointer data) {
  auto* self = static_cast<SiteBrowser*>(data);
  SiteContainer* c = self->container();
  if (!c || widget != c->widget()) return FALSE;
  // Width and right margin stay, the height follows the view, as placed.
  auto* fn = static_cast<std::function<void(GtkAllocation*)>*>(g_object_get_data(G_OBJECT(widget), "qvn-dock"));
  if (!fn) return FALSE;
  (*fn)(allocation);
  return TRUE;
}

gboolean saveOwnFrame(gpointer window) {
  GtkWindow* w = GTK_WINDOW(window);
  // Returning G_SOURCE_REMOVE ends this timer, so its id is cleared; otherwise the next configure
  // event would remove a source that no longer exists.
  g_object_set_data(G_OBJECT(w), "qvn-save-timer", nullptr);
  int x = 0, y = 0, width = 0, height = 0;
  gtk_window_get_position(w, &x, &y);
  gtk_window_get_size(w, &width, &height);
  Files::writePrivate(ownWindowFile(), FrameRestore::encode({double(x), double(y), double(width), double(height)}));
  return G_SOURCE_REMOVE;
}

// Saved half a second after the last move or resize, as the main window's frame is.
gboolean onOwnWindowConfigure(GtkWidget* w, GdkEvent*, gpointer) {
  if (!gtk_widget_get_visible(w)) return FALSE;
  // Each event replaces the waiting timer, so a drag with many events writes the file once, after
  // 500 ms of rest.
  if (guint old = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(w), "qvn-save-timer"))) g_source_remove(old);
  guint timer = g_timeout_add(500, saveOwnFrame, w);
  g_object_set_data(G_OBJECT(w), "qvn-save-timer", GUINT_TO_POINTER(timer));
  return FALSE;
}

}  // namespace

SiteBrowser::SiteBrowser(const MainView& main, const PageEmitter& emitter, Hooks hooks)
    : main_(main), emitter_(emitter), hooks_(std::move(hooks)), allowLoopback_(loopbackAllowed()) {}

SiteBrowser::~SiteBrowser() {
  closePopups();
  // Both signal sources carry this object as handler data, so they are cut off while the view and
  // the context still exist.
  if (webView_) g_signal_handlers_disconnect_by_data(webView_, this);
  if (context_) g_signal_handlers_disconnect_by_data(context_, this);
  // Gives back the reference that ensure() took.
  if (container_) g_object_unref(container_->widget());
  if (window_) {
    // The timer holds a bare window pointer and must be gone before the window is destroyed.
    if (guint timer = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(window_), "qvn-save-timer"))) g_source_remove(timer);
    gtk_widget_destroy(GTK_WIDGET(window_));
  }
  if (context_) g_object_unref(context_);
  if (store_) g_object_unref(store_);
}

// Loaded at the first call and kept, so the returned reference stays good as long as the browser
// and later changes to the files are not picked up. The extra list is read only outside release
// builds.
const Blocklist& SiteBrowser::blocklist() {
  if (!blocklist_) {
    std::optional<std::string> extra;
    if (!Config::isRelease) extra = Config::env("QVN_BLOCKLIST_EXTRA");
    blocklist_ = Blocklist::load(Config::dataDir() / "blocklist", extra);
  }
  return *blocklist_;
}

WebKitWebsiteDataManager* SiteBrowser::store() {
  if (!store_) {
    if (Config::autotest) {
      // The self-check leaves no cookies or cache behind and starts without any.
      store_ = webkit_website_data_manager_new_ephemeral();
    } else {
      auto data = Config::dataDir() / "site-browser" / storeID;
      auto cache = Config::cacheDir() / "site-browser" / storeID;
      makePrivateDir(data);
      makePrivateDir(cache);
      store_ = webkit_website_data_manager_new("base-data-directory", data.c_str(), "base-cache-directory",
                                               cache.c_str(), nullptr);
    }
    // The guard goes onto the store as soon as it exists, before context() can build anything on
    // it.
    auto guard = SiteNetworkGuard::install(store_, allowLoopback_, blocklist());
    // Zero in guardError_ stands for "no error", so a failure that carries the number 0 is stored
    // as -1.
    if (auto* err = std::get_if<int>(&guard)) guardError_ = *err ? *err : -1;
    else guard_ = std::move(std::get<std::unique_ptr<SiteProxy>>(guard));
  }
  return store_;
}

WebKitWebContext* SiteBrowser::context() {
  if (context_) return context_;
  // store() runs first and installs the network guard, so no context exists without that attempt.
  context_ = webkit_web_context_new_with_website_data_manager(store());
  if (!Config::autotest) {
    // The cookie file lies in the folder that store() has just made private; the ephemeral store
    // of the self-check gets none.
    auto cookies = Config::dataDir() / "site-browser" / storeID / "cookies.sqlite";
    webkit_cookie_manager_set_persistent_storage(webkit_web_context_get_cookie_manager(context_), cookies.c_str(),
                                                 WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  }
  // TLS errors are never waved through; every request is checked in the page's process too.
  webkit_website_data_manager_set_tls_errors_policy(store(), WEBKIT_TLS_ERRORS_POLICY_FAIL);
  SiteGuard::install(context_, allowLoopback_, blocklist());
  g_signal_connect(context_, "download-started", G_CALLBACK(onDownload), this);
  return context_;
}

// Every later call returns the same view. Guards and signal handlers are attached before it is
// handed out, so a caller can load into it at once.
WebKitWebView* SiteBrowser::ensure() {
  if (webView_) return webView_;
  // No script message handler, no user scripts: the page bridge never reaches a site.
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  webView_ = NoDropWebView::make(context(), ucm);
  // The view holds its own reference to the content manager.
  g_object_unref(ucm);
  WebKitSettings* settings = webkit_web_view_get_settings(webView_);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, !Config::isRelease);
  hooks_.guardView(webView_);
  watch(webView_);
  container_ = new SiteContainer(webView_);
  // Our own reference keeps the container alive while place() takes it out of one parent and puts
  // it into another, since removal drops the parent's reference.
  g_object_ref_sink(container_->widget());
  // Stored on the widget for onOverlayPosition to find; the widget deletes the function when it is
  // finalised.
  g_object_set_data_full(G_OBJECT(container_->widget()), "qvn-dock",
                         new std::function<void(GtkAllocation*)>([this](GtkAllocation* a) { dockedChildPosition(a); }),
                         [](gpointer p) { delete static_cast<std::function<void(GtkAllocation*)>*>(p); });
  return webView_;
}

// Works out the docked position for the main view's present size from the rect and size saved by
// place(). Placed at x 600 with height 500 in a 1000 by 800 view, it moves to x 800 with height
// 400 when the view becomes 1200 by 700.
void SiteBrowser::dockedChildPosition(GtkAllocation* a) {
  GtkAllocation main{};
  gtk_widget_get_allocation(GTK_WIDGET(main_.view()), &main);
  // Placed with a flexible left margin and height: the right margin, the
  // width, the top and the bottom margin stay as they were.
  double x = dockRect_.x + (main.width - dockW_);
  double h = dockRect_.h + (main.height - dockH_);
  a->x = int(x);
  a->y = int(dockRect_.y);
  a->width = int(dockRect_.w);
  // A main view that has shrunk far enough would give a negative height, which GTK does not
  // accept.
  a->height = std::max(int(h), 0);
}

// Returns nothing on success. A refused rect returns before the saved rect or any parent changes,
// so the earlier placement stays as it was.
std::optional<std::string> SiteBrowser::place(const nlohmann::json* rect) {
  ensure();
  GtkWidget* box = container_->widget();
  if (rect) {
    WebKitWebView* main = main_.view();
    GtkOverlay* overlay = hooks_.overlay();
    if (!main || !overlay) return std::string(SitePlace::outsideText);
    GtkAllocation b{};
    gtk_widget_get_allocation(GTK_WIDGET(main), &b);
    auto placed =
        SitePlace::dock(*rect, webkit_web_view_get_zoom_level(main), {0, 0, double(b.width), double(b.height)});
    if (auto* refusal = std::get_if<std::string>(&placed)) return *refusal;
    // Rect and view size are saved together, because dockedChildPosition works from the difference
    // between that size and the current one.
    dockRect_ = std::get<SitePlace::Rect>(placed);
    dockW_ = b.width;
    dockH_ = b.height;
    if (window_) {
      gtk_widget_hide(GTK_WIDGET(window_));
      if (gtk_bin_get_child(GTK_BIN(window_)) == box) gtk_container_remove(GTK_CONTAINER(window_), box);
    }
    // A container already in the overlay is not added again; only its rect changes then.
    if (gtk_widget_get_parent(box) != GTK_WIDGET(overlay)) {
      if (GtkWidget* parent = gtk_widget_get_parent(box)) gtk_container_remove(GTK_CONTAINER(parent), box);
      gtk_overlay_add_overlay(overlay, box);
      // Disconnecting first keeps a single handler, however often the view goes back and forth
      // between overlay and window.
      g_signal_handlers_disconnect_by_func(overlay, reinterpret_cast<gpointer>(onOverlayPosition), this);
      g_signal_connect(overlay, "get-child-position", G_CALLBACK(onOverlayPosition), this);
    }
    gtk_widget_set_size_request(box, int(dockRect_.w), int(dockRect_.h));
    gtk_widget_show(box);
    // Makes the overlay ask for the position again even when only x or y changed and the size
    // request is the same.
    gtk_widget_queue_resize(box);
    docked_ = true;
    return std::nullopt;
  }
  if (GtkWidget* parent = gtk_widget_get_parent(box)) gtk_container_remove(GTK_CONTAINER(parent), box);
  // Clears the docked size, which would otherwise stay the minimum size inside the window.
  gtk_widget_set_size_request(box, -1, -1);
  docked_ = false;
  showOwnWindow();
  return std::nullopt;
}

void SiteBrowser::showOwnWindow() {
  GtkWidget* box = container_->widget();
  // The window is built once and reused after closing, so the saved frame is read only for the
  // first showing.
  if (!window_) {
    window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(window_, kBrowserTitle);
    auto screens = WorkAreas::current();
    auto d = FrameRestore::decide(Files::readAll(ownWindowFile()), screens.areas, screens.main);
    if (d.frame) {
      gtk_window_set_default_size(window_, int(d.frame->w), int(d.frame->h));
      gtk_window_move(window_, int(d.frame->x), int(d.frame->y));
    } else {
      // Used when decide() gives no frame from the saved text and the current screens.
      gtk_window_set_default_size(window_, 960, 720);
      gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
    }
    g_signal_connect(window_, "delete-event", G_CALLBACK(onOwnWindowDelete), this);
    g_signal_connect(window_, "configure-event", G_CALLBACK(onOwnWindowConfigure), nullptr);
  }
  // A GtkBin holds one child, so any other child has to leave before the container goes in.
  if (gtk_bin_get_child(GTK_BIN(window_)) != box) {
    if (GtkWidget* old = gtk_bin_get_child(GTK_BIN(window_))) gtk_container_remove(GTK_CONTAINER(window_), old);
    gtk_container_add(GTK_CONTAINER(window_), box);
  }
  gtk_widget_show(box);
  if (Config::autotest) {
    // Keeps the self-check from taking the keyboard focus from whatever is in use.
    gtk_window_set_focus_on_map(window_, FALSE);
    gtk_widget_show(GTK_WIDGET(window_));
  } else {
    gtk_window_present(window_);
  }
}

void SiteBrowser::hide() {
  closePopups();
  if (!container_) return;
  // Docked, only the container is hidden, as the window around it is the main one; otherwise the
  // whole own window goes.
  if (docked_) gtk_widget_hide(container_->widget());
  else if (window_) gtk_widget_hide(GTK_WIDGET(window_));
}

void SiteBrowser::closePopups() {
  // The views are copied out first, so the loop does not walk popups_ while closePopup changes it.
  std::vector<WebKitWebView*> views;
  for (const auto& [view, popup] : popups_) views.push_back(view);
  for (auto* view : views) closePopup(view);
}

void SiteBrowser::mainWillNavigate() {
  // A docked view belongs to the layout of the page that is leaving; one in its own window stays
  // open.
  if (docked_) hide();
}

void SiteBrowser::mainResized() {
  if (docked_ && container_ && gtk_widget_get_visible(container_->widget()))
    emitter_.emit("qvn-site-relayout", nlohmann::json::object());
}

// Unlike hide(), closing by the user also stops a load in progress. The window is hidden before
// the state is sent, so the page sees visible as false.
gboolean SiteBrowser::onOwnWindowDelete(GtkWidget* w, GdkEvent*, gpointer data) {
  auto* self = static_cast<SiteBrowser*>(data);
  self->closePopups();
  if (self->webView_) webkit_web_view_stop_loading(self->webView_);
  gtk_widget_hide(w);
  self->emitState();
  return TRUE;  // kept for the next placement or open
}

nlohmann::json SiteBrowser::state() const {
  // Before the first use there is just "open": false, with none of the other keys.
  if (!webView_) return {{"open", false}};
  const char* uri = webkit_web_view_get_uri(webView_);
  std::optional<std::string> address = uri ? std::optional<std::string>(uri) : std::nullopt;
  bool visible = docked_ ? container_ && gtk_widget_get_visible(container_->widget())
                         : window_ && gtk_widget_get_visible(GTK_WIDGET(window_));
  const char* title = webkit_web_view_get_title(webView_);
  // The comparisons with FALSE turn gboolean, which is an int, into a real JSON true or false
  // rather than a number.
  return {{"open", true},
          {"visible", visible},
          {"docked", docked_},
          {"url", SiteAddress::shown(address)},
          {"hasQuery", SiteAddress::hasQuery(address)},
          {"title", title ? title : ""},
          {"loading", webkit_web_view_is_loading(webView_) != FALSE},
          {"canGoBack", webkit_web_view_can_go_back(webView_) != FALSE}};
}

void SiteBrowser::emitState() { emitter_.emit("qvn-site-state", state()); }

// The log, the standard error stream and blocked_ get the entry made by SiteAddress::note, not the
// address as it came in; the page hears only the reason and the host.
void SiteBrowser::note(const std::string& reason, const std::optional<std::string>& address) {
  auto n = SiteAddress::note(reason, address);
  std::cerr << "[qvn] site-blocked " << n.entry << " len=" << n.length << std::endl;
  SiteAddress::keepLast(blocked_, n.entry);
  QaLog::add("site-blocked " + n.entry);
  emitter_.emit("qvn-site-blocked", {{"reason", n.reason}, {"host", n.host}});
}

// The self-check gets its answer before this returns, while a real dialog answers later from the
// response signal. Callers must cope with both.
void SiteBrowser::confirm(const std::string& title, const std::string& message, const std::string& ok,
                          std::function<void(bool)> done) {
  if (Config::autotest) {
    // Either switch is enough for a "no"; without them the answer is yes.
    bool yes = Config::env("QVN_AUTOTEST_SITE_CONFIRM") != "no" && !confirmAnswerNo;
    confirms_.push_back(title + " -> " + (yes ? "yes" : "no"));
    done(yes);
    return;
  }
  GtkWindow* main = hooks_.window();
  bool sheet = main && gtk_widget_get_visible(GTK_WIDGET(main));
  // The title goes in through "%s", so a percent sign in it is not taken as a format.
  GtkWidget* d =
      gtk_message_dialog_new(sheet ? main : nullptr, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                             GTK_MESSAGE_WARNING, GTK_BUTTONS_NONE, "%s", title.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(d), "%s", message.c_str());
  Dialogs::addButtons(GTK_DIALOG(d), {{ok, GTK_RESPONSE_ACCEPT}, {"やめる", GTK_RESPONSE_CANCEL}});
  gtk_window_set_title(GTK_WINDOW(d), "クオルバニ問題集");
  if (!sheet) gtk_window_set_position(GTK_WINDOW(d), GTK_WIN_POS_CENTER);
  auto* cb = new std::function<void(bool)>(std::move(done));
  g_signal_connect(d, "response", G_CALLBACK(+[](GtkDialog* dialog, gint response, gpointer p) {
                     // Takes over the function allocated for the signal and frees it after the
                     // call. The dialog is destroyed before the answer is passed on, and any
                     // response but the accept button, such as closing the dialog, counts as no.
                     std::unique_ptr<std::function<void(bool)>> fn(static_cast<std::function<void(bool)>*>(p));
                     gtk_widget_destroy(GTK_WIDGET(dialog));
                     (*fn)(response == GTK_RESPONSE_ACCEPT);
                   }),
                   cb);
  gtk_window_present(GTK_WINDOW(d));
}

void SiteBrowser::forgetLogins(std::function<void(bool)> done) {
  const auto alive = life_.watch();
  confirm("サイトのログインを消しますか？",
          "クオルバニ問題集 のブラウザで入ったサイトのログイン（Cookie "
          "と保存したデータ）を全部消します。ほかのブラウザのログインは消えません。",
          "消す", [this, alive, done = std::move(done)](bool yes) mutable {
            // Checked before anything else, because the lines below use members and the browser
            // may have gone while the dialog was open.
            if (!alive) return done(false);
            // A second request during a running clear is turned down with false, just like a "no".
            if (!yes || isForgettingLogins_) return done(false);
            isForgettingLogins_ = true;
            closePopups();
            const auto cleared = onReply([this, alive, done = std::move(done)](GObject* source, GAsyncResult* result) {
              webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result, nullptr);
              if (!alive) return done(false);
              // Replaces the page that was loaded with the old login by an empty one.
              if (webView_) webkit_web_view_load_html(webView_, "", nullptr);
              // Reset before done runs, so that done may start another request.
              isForgettingLogins_ = false;
              done(true);
            });
            // Only the site browser's own store: the web app's data stays.
            webkit_website_data_manager_clear(store(), WEBKIT_WEBSITE_DATA_ALL, 0, nullptr, cleared.callback,
                                              cleared.data);
          });
}

}  // namespace qvn
