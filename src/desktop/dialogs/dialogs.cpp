/*
 * Shows notices and confirmations as GTK message dialogs, unless a sink is installed, which then
 * gets them and no window opens. A notice is copied to the heap and queued as an idle callback, so
 * its caller returns at once. A confirmation runs its dialog on the spot and blocks until it is
 * answered. An empty sink means that the screen is used.
 */
#include "desktop/dialogs/dialogs.h"

#include <gtk/gtk.h>

#include <memory>

namespace qvn::Dialogs {
namespace {

NoticeSink& noticeSink() {
  static NoticeSink sink;
  return sink;
}

ConfirmSink& confirmSink() {
  static ConfirmSink sink;
  return sink;
}

// toFront comes last and defaults to true, so notify() can leave it out and inform() passes false.
struct Notice {
  std::string title, message;
  bool warning;
  bool toFront = true;
};

GtkWidget* alert(const std::string& title, const std::string& message, GtkMessageType type) {
  // No parent: an alert of its own, also while the main window is hidden.
  GtkWidget* d = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, type, GTK_BUTTONS_NONE, "%s", title.c_str());
  // The text goes in through "%s", so a percent sign in a message is shown as it is and not read
  // as a format.
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(d), "%s", message.c_str());
  gtk_window_set_title(GTK_WINDOW(d), "クオルバニ問題集");
  gtk_window_set_keep_above(GTK_WINDOW(d), TRUE);
  gtk_window_set_position(GTK_WINDOW(d), GTK_WIN_POS_CENTER);
  return d;
}

// gtk_dialog_run runs a nested main loop, so other events and idle work continue while it waits.
// The dialog is destroyed here, and the caller must not use it afterwards.
int runToFront(GtkWidget* d) {
  gtk_window_present(GTK_WINDOW(d));
  int answer = gtk_dialog_run(GTK_DIALOG(d));
  gtk_widget_destroy(d);
  return answer;
}

// Takes ownership of the queued Notice and frees it on return. The source must therefore be
// removed after one run; a second would read freed memory.
gboolean showNotice(gpointer data) {
  std::unique_ptr<Notice> n(static_cast<Notice*>(data));
  GtkWidget* d = alert(n->title, n->message, n->warning ? GTK_MESSAGE_WARNING : GTK_MESSAGE_INFO);
  gtk_dialog_add_button(GTK_DIALOG(d), "OK", GTK_RESPONSE_OK);
  if (n->toFront) {
    runToFront(d);
    return G_SOURCE_REMOVE;
  }
  // Shown where the desktop puts it, without raising or focusing it: the
  // program is not activated for it.
  gtk_window_set_keep_above(GTK_WINDOW(d), FALSE);
  // Has to be set before gtk_dialog_run shows the window, since it governs focus at the moment of
  // mapping.
  gtk_window_set_focus_on_map(GTK_WINDOW(d), FALSE);
  gtk_dialog_run(GTK_DIALOG(d));
  gtk_widget_destroy(d);
  return G_SOURCE_REMOVE;
}

}  // namespace

void addButtons(GtkDialog* dialog, const std::vector<std::pair<std::string, int>>& actionFirst) {
  // A dialog's buttons stand left to right in the order they are added.
  for (auto it = actionFirst.rbegin(); it != actionFirst.rend(); ++it)
    gtk_dialog_add_button(dialog, it->first.c_str(), it->second);
  // With {ok, "やめる"} the loop adds "やめる" first and ok last, so ok stands on the right; the default
  // is taken from the front of the list, which is ok again.
  if (!actionFirst.empty()) gtk_dialog_set_default_response(dialog, actionFirst.front().second);
}

void takeNotices(NoticeSink sink) { noticeSink() = std::move(sink); }

void answerConfirmations(ConfirmSink sink) { confirmSink() = std::move(sink); }

void notify(const std::string& title, const std::string& message, bool warning) {
  if (noticeSink()) {
    noticeSink()(title, message);
    return;
  }
  g_idle_add(showNotice, new Notice{title, message, warning});
}

void inform(const std::string& title, const std::string& message) {
  if (noticeSink()) {
    noticeSink()(title, message);
    return;
  }
  g_idle_add(showNotice, new Notice{title, message, false, false});
}

void confirm(const std::string& title, const std::string& message, const std::string& ok,
             const std::function<void()>& run) {
  // The sink sees only the title. If it answers false, run is dropped, just as when a user
  // declines.
  if (confirmSink()) {
    if (confirmSink()(title)) run();
    return;
  }
  GtkWidget* d = alert(title, message, GTK_MESSAGE_WARNING);
  addButtons(GTK_DIALOG(d), {{ok, GTK_RESPONSE_ACCEPT}, {"やめる", GTK_RESPONSE_CANCEL}});
  // Closing the window gives a different response from ACCEPT, so it counts as declining.
  if (runToFront(d) == GTK_RESPONSE_ACCEPT) run();
}

}  // namespace qvn::Dialogs
