/*
 * Passes addresses, settings links and the page's file requests to the desktop, each call
 * reporting or answering the outcome itself.
 */
#include "desktop/shell/desktop-handoff.h"

#include <iostream>
#include <vector>

#include "core/linux/settings-panel.h"
#include "desktop/shell/file-chooser.h"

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
  FileChooser::Panel panel;
  panel.parent = parent;
  panel.multiple = webkit_file_chooser_request_get_select_multiple(request);
  const std::vector<std::string> files = FileChooser::run(panel);
  // An empty list means the panel was dismissed; the request is still answered, so the page is not
  // left waiting.
  if (files.empty()) {
    webkit_file_chooser_request_cancel(request);
    return;
  }
  std::vector<const char*> names;
  // WebKit wants a null-terminated array. The pointers borrow from files, which must stay
  // unchanged until the call below.
  for (const auto& f : files) names.push_back(f.c_str());
  names.push_back(nullptr);
  webkit_file_chooser_request_select_files(request, names.data());
}

}  // namespace qvn
