/*
 * Opens the native file panel in two ways that share their set-up and the reading of the result:
 * show() returns at once and calls back later, run() waits for the answer. Both give the chosen
 * paths, or an empty list when the user backs out.
 */
#include "desktop/shell/file-chooser.h"

#include <memory>

namespace qvn::FileChooser {
namespace {

using Done = std::function<void(std::vector<std::string>)>;

// The caller owns the returned object and must unref it; GTK does not do so when the panel closes.
GtkFileChooserNative* make(const Panel& panel) {
  GtkFileChooserNative* native =
      gtk_file_chooser_native_new(panel.title, panel.parent, panel.action, panel.accept, "やめる");
  GtkFileChooser* fc = GTK_FILE_CHOOSER(native);
  gtk_file_chooser_set_select_multiple(fc, panel.multiple);
  if (panel.localOnly) gtk_file_chooser_set_local_only(fc, TRUE);
  if (panel.modal) gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
  if (panel.jsonOnly) {
    GtkFileFilter* f = gtk_file_filter_new();
    gtk_file_filter_set_name(f, "JSON");
    gtk_file_filter_add_mime_type(f, "application/json");
    gtk_file_filter_add_pattern(f, "*.json");
    gtk_file_chooser_add_filter(fc, f);
  }
  if (panel.confirmOverwrite) gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
  if (!panel.folder.empty()) gtk_file_chooser_set_current_folder(fc, panel.folder.c_str());
  if (!panel.name.empty()) gtk_file_chooser_set_current_name(fc, panel.name.c_str());
  return native;
}

std::vector<std::string> chosen(GtkFileChooserNative* native, gint response) {
  std::vector<std::string> paths;
  // Any answer but accept, closing the panel included, gives an empty list.
  if (response != GTK_RESPONSE_ACCEPT) return paths;
  GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(native));
  for (GSList* l = files; l; l = l->next) paths.emplace_back(static_cast<const char*>(l->data));
  g_slist_free_full(files, g_free);
  return paths;
}

void onResponse(GtkNativeDialog* dialog, gint response, gpointer data) {
  // Takes back the callback allocated in show(), so it is freed even if the call throws.
  std::unique_ptr<Done> done(static_cast<Done*>(data));
  auto* native = GTK_FILE_CHOOSER_NATIVE(dialog);
  std::vector<std::string> paths = chosen(native, response);
  // The paths are already copied, so the panel can go before the callback runs, which may open
  // another.
  g_object_unref(native);
  (*done)(std::move(paths));
}

}  // namespace

void show(const Panel& panel, std::function<void(std::vector<std::string>)> done) {
  GtkFileChooserNative* native = make(panel);
  // The reference from make() is kept until onResponse() drops it; without it the panel would
  // vanish at once.
  g_signal_connect(native, "response", G_CALLBACK(onResponse), new Done(std::move(done)));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}

std::vector<std::string> run(const Panel& panel) {
  GtkFileChooserNative* native = make(panel);
  // Runs a nested main loop, so other events are handled before this returns.
  std::vector<std::string> paths = chosen(native, gtk_native_dialog_run(GTK_NATIVE_DIALOG(native)));
  g_object_unref(native);
  return paths;
}

}  // namespace qvn::FileChooser
