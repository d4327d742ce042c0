#include "desktop/agent/folder-picker.h"

namespace qvn::FolderPicker {
namespace {

using Done = std::function<void(std::optional<std::string>)>;

void onPickerResponse(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* done = static_cast<Done*>(data);
  std::optional<std::string> chosen;
  if (response == GTK_RESPONSE_ACCEPT) {
    if (gchar* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      chosen = file;
      g_free(file);
    }
  }
  Done finish = std::move(*done);
  delete done;
  g_object_unref(dialog);
  finish(std::move(chosen));
}

}  // namespace

void choose(GtkWindow* parent, Done done) {
  GtkWindow* owner = parent && gtk_widget_get_visible(GTK_WIDGET(parent)) ? parent : nullptr;
  // The chooser has no message line: its title carries the message.
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      "問題集の材料にするフォルダを選んでください。中のファイルを読むだけで、書き換えません。", owner,
      GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "このフォルダを使う", "やめる");
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), FALSE);
  gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(dialog), TRUE);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  g_signal_connect(dialog, "response", G_CALLBACK(onPickerResponse), new Done(std::move(done)));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace qvn::FolderPicker
