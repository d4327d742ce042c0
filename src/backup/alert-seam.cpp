#include "backup/alert-seam.h"

#include <gtk/gtk.h>

#include "app/config.h"
#include "shell/shell.h"

namespace qvn::BackupAlerts {
namespace {

std::vector<std::string>& lines() {
  static std::vector<std::string> l;
  return l;
}

struct Pending {
  GtkWindow* parent;
  std::string title, text;
  bool warning;
};

gboolean showNotice(gpointer data) {
  std::unique_ptr<Pending> p(static_cast<Pending*>(data));
  GtkWidget* d = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL,
                                        p->warning ? GTK_MESSAGE_WARNING : GTK_MESSAGE_INFO,
                                        GTK_BUTTONS_OK, "%s", p->title.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(d), "%s", p->text.c_str());
  gtk_window_set_title(GTK_WINDOW(d), "クオルバニ問題集");
  gtk_window_present(GTK_WINDOW(d));
  gtk_dialog_run(GTK_DIALOG(d));
  gtk_widget_destroy(d);
  return G_SOURCE_REMOVE;
}

}  // namespace

void notify(Shell& shell, const std::string& title, const std::string& text, bool warning) {
  if (Config::qaLog) {
    lines().push_back(title + ": " + text);
    shell.qa("dialog " + title);
    return;
  }
  g_idle_add(showNotice, new Pending{shell.window(), title, text, warning});
}

void confirm(Shell& shell, const std::string& title, const std::string& text, const std::string& ok,
             const std::function<void()>& run) {
  if (Config::autotest) {
    lines().push_back("confirm " + title);
    shell.qa("confirm-auto-yes " + title);
    run();
    return;
  }
  GtkWidget* d = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING, GTK_BUTTONS_NONE,
                                        "%s", title.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(d), "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(d), "クオルバニ問題集");
  gtk_dialog_add_button(GTK_DIALOG(d), ok.c_str(), GTK_RESPONSE_ACCEPT);
  gtk_dialog_add_button(GTK_DIALOG(d), "やめる", GTK_RESPONSE_CANCEL);
  gtk_dialog_set_default_response(GTK_DIALOG(d), GTK_RESPONSE_ACCEPT);
  gtk_window_present(GTK_WINDOW(d));
  int answer = gtk_dialog_run(GTK_DIALOG(d));
  gtk_widget_destroy(d);
  if (answer == GTK_RESPONSE_ACCEPT) run();
}

const std::vector<std::string>& log() { return lines(); }

}  // namespace qvn::BackupAlerts
