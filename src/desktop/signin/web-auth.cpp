#include "desktop/signin/web-auth.h"

#include <cstdio>
#include <utility>

#include "base/config.h"
#include "base/text.h"
#include "core/linux/desktop-entry.h"
#include "core/linux/scheme-handler.h"
#include "core/rules/url.h"
#include "core/shell/handoff-notice.h"
#include "desktop/dialogs/dialogs.h"

namespace qvn {

struct WebAuth::Session {
  std::string scheme;
  std::function<void(const Outcome&)> done;
  GtkWidget* sheet = nullptr;
};

namespace {

bool launchBrowser(const std::string& url, GtkWindow* near) {
  GdkDisplay* display = near ? gtk_widget_get_display(GTK_WIDGET(near)) : gdk_display_get_default();
  GdkAppLaunchContext* ctx = display ? gdk_display_get_app_launch_context(display) : nullptr;
  GError* err = nullptr;
  // GLib goes through the OpenURI portal by itself inside a sandbox.
  bool ok = g_app_info_launch_default_for_uri(url.c_str(), ctx ? G_APP_LAUNCH_CONTEXT(ctx) : nullptr, &err);
  if (!ok) std::fprintf(stderr, "[qvn] ログインのためにブラウザを開けませんでした\n");
  g_clear_error(&err);
  if (ctx) g_object_unref(ctx);
  return ok;
}

void tell(const HandoffNotice::Notice& notice) { Dialogs::notify(notice.title, notice.message, true); }

}  // namespace

WebAuth::WebAuth() = default;

WebAuth::~WebAuth() {
  if (window_) g_object_remove_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
  if (session_ && session_->sheet) gtk_widget_destroy(session_->sheet);
}

void WebAuth::setWindow(GtkWindow* window) {
  if (window_) g_object_remove_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
  window_ = window;
  if (window_) g_object_add_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
}

std::optional<WebAuth::StartError> WebAuth::start(const std::string& url, const std::string& callbackScheme,
                                                  std::function<void(const Outcome&)> done) {
  if (session_) return StartError::busy;
  if (!Rules::comps(url)) return StartError::invalidURL;
  // The browser can only come back when the desktop hands the scheme to us.
  // The page learns of a failure from its event; the user, who asked for the
  // sign-in and sees nothing open, from an alert.
  if (!SchemeHandler::ensure(callbackScheme, Config::bundleID(), DesktopEntry::programPath())) {
    std::fprintf(stderr, "[qvn] ログインの戻り先をデスクトップに登録できませんでした\n");
    tell(HandoffNotice::signInScheme());
    return StartError::cannotStart;
  }
  if (!launchBrowser(url, window_)) {
    tell(HandoffNotice::signInBrowser());
    return StartError::cannotStart;
  }

  session_ = std::make_unique<Session>();
  session_->scheme = Text::asciiLower(callbackScheme);
  session_->done = std::move(done);
  GtkWidget* sheet = gtk_message_dialog_new(window_, GtkDialogFlags(0), GTK_MESSAGE_INFO, GTK_BUTTONS_NONE,
                                            "ブラウザでログインしています");
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(sheet), "%s",
                                           "ブラウザでログインを済ませると、この画面に戻ります。");
  gtk_window_set_title(GTK_WINDOW(sheet), "ログイン");
  gtk_window_set_modal(GTK_WINDOW(sheet), FALSE);
  gtk_dialog_add_button(GTK_DIALOG(sheet), "やめる", GTK_RESPONSE_CANCEL);
  gtk_dialog_set_default_response(GTK_DIALOG(sheet), GTK_RESPONSE_CANCEL);
  // Any answer, the close button and Escape included, stops the sign-in.
  g_signal_connect(sheet, "response", G_CALLBACK(onResponse), this);
  g_signal_connect(sheet, "destroy", G_CALLBACK(onDestroy), this);
  session_->sheet = sheet;
  gtk_window_present(GTK_WINDOW(sheet));
  return std::nullopt;
}

void WebAuth::onResponse(GtkDialog*, gint, gpointer self) { static_cast<WebAuth*>(self)->finish(Outcome::cancelled()); }

void WebAuth::onDestroy(GtkWidget* sheet, gpointer self) {
  auto* w = static_cast<WebAuth*>(self);
  if (w->session_ && w->session_->sheet == sheet) w->session_->sheet = nullptr;
}

void WebAuth::cancel() { finish(Outcome::cancelled()); }

void WebAuth::opened(const std::string& uri) {
  auto c = Rules::comps(uri);
  if (!session_ || !c || !c->scheme || Text::asciiLower(*c->scheme) != session_->scheme) {
    // Never the address itself: it may carry a code.
    std::fprintf(stderr, "[qvn] ログインの途中ではないため、戻りの URL を受け取りませんでした\n");
    return;
  }
  finish(Outcome::callback(uri));
}

void WebAuth::finish(const Outcome& outcome) {
  if (!session_) return;
  if (GtkWidget* sheet = std::exchange(session_->sheet, nullptr)) {
    g_signal_handlers_disconnect_by_data(sheet, this);
    gtk_widget_destroy(sheet);
  }
  // Every ending comes on the main thread (the stop window, the program's
  // "open", quit), so it is handled at once, also at quit. The session is
  // idle again before the handoff hears of it: it may start the next one.
  auto done = std::move(session_->done);
  session_.reset();
  done(outcome);
}

}  // namespace qvn
