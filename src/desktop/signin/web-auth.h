// Our sign-in session in place of a web-authentication sheet: the authorize
// address opens in the user's default browser (Google refuses sign-in in
// embedded web views, and a page of ours must never host the password), a
// small window of ours says that sign-in goes on there and can stop it, and
// the browser hands the callback address back to the program, whose
// GApplication "open" brings it here. Only the running session takes it.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/signin/auth-session.h"

namespace qvn {

class WebAuth {
 public:
  using Outcome = AuthOutcome;
  using StartError = AuthStartError;

  WebAuth();
  ~WebAuth();
  WebAuth(const WebAuth&) = delete;
  WebAuth& operator=(const WebAuth&) = delete;

  // Opens the browser; `done` runs once, on the main thread, when the session
  // ended and has been cleared. Nothing runs when it fails to start.
  std::optional<StartError> start(const std::string& url, const std::string& callbackScheme,
                                  std::function<void(const Outcome&)> done);
  // Ends a running session as cancelled.
  void cancel();
  bool busy() const { return session_ != nullptr; }
  // The window our sign-in window stays in front of (not owned).
  void setWindow(GtkWindow* window);

  // An address of the callback scheme handed to the program. It completes the
  // running session; with none running it is dropped with one line on
  // standard error (callbacks come only as the end of our own sign-in).
  void opened(const std::string& uri);

 private:
  struct Session;
  void finish(const Outcome& outcome);
  static void onResponse(GtkDialog*, gint, gpointer self);
  static void onDestroy(GtkWidget* sheet, gpointer self);

  std::unique_ptr<Session> session_;
  GtkWindow* window_ = nullptr;
};

}  // namespace qvn
