// What the shell hands to the desktop: an address for its default handler, a
// settings panel, the file-open panel. Scripted runs swap in a recorder.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

namespace qvn {

class DesktopHandoff {
 public:
  virtual ~DesktopHandoff() = default;

  // An http(s) or mailto address to the default application; true when taken.
  virtual bool openURI(const std::string& uri);
  // A settings panel link of the privacy rules; true when opened.
  virtual bool openSettings(const std::string& link);
  // Runs the file-open panel for the page and answers the request.
  virtual void chooseFiles(GtkWindow* parent, WebKitFileChooserRequest* request);
};

}  // namespace qvn
