#include "desktop/shell/desktop-handoff.h"

#include <iostream>
#include <vector>

#include "core/linux/settings-panel.h"

namespace qvn {

bool DesktopHandoff::openURI(const std::string& uri) {
  GError* err = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &err)) {
    std::cerr << "[qvn] 既定のブラウザで開けませんでした" << std::endl;
    g_clear_error(&err);
    return false;
  }
  return true;
}

bool DesktopHandoff::openSettings(const std::string& link) { return LinuxSettings::open(link); }

void DesktopHandoff::chooseFiles(GtkWindow* parent, WebKitFileChooserRequest* request) {
  GtkFileChooserNative* chooser =
      gtk_file_chooser_native_new(nullptr, parent, GTK_FILE_CHOOSER_ACTION_OPEN, "選ぶ", "やめる");
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser),
                                       webkit_file_chooser_request_get_select_multiple(request));
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(chooser));
    std::vector<const char*> names;
    for (GSList* l = files; l; l = l->next) names.push_back(static_cast<const char*>(l->data));
    names.push_back(nullptr);
    webkit_file_chooser_request_select_files(request, names.data());
    g_slist_free_full(files, g_free);
  } else {
    webkit_file_chooser_request_cancel(request);
  }
  g_object_unref(chooser);
}

}  // namespace qvn
