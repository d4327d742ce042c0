// What the main view may load and open: navigation, new windows, image
// previews, microphone and file panels.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

namespace qvn::MainViewPolicy {

// What the policy asks of the shell.
struct Hooks {
  // The web app's origin: the only one the view shows and asks panels for.
  std::string origin;
  // Hands an address to the desktop's handler for it.
  std::function<void(const std::string& url)> openOutside;
  // A main-frame navigation on the origin, watched for `wait` seconds.
  std::function<void(const std::string& address, double wait)> mainNavigated;
  std::function<void()> offlineNavigated;
  // Refuses the page bridge to a view the policy makes (an image preview).
  std::function<void(WebKitWebView*)> guardView;
  // Keeps a preview window the policy opened.
  std::function<void(GtkWindow* preview)> addPreview;
  // Shows the file panel the origin's page asked for.
  std::function<void(WebKitFileChooserRequest*)> chooseFiles;
};

// Connects the policy handlers to the main view, for the rest of the run.
void install(WebKitWebView* view, Hooks hooks);

}  // namespace qvn::MainViewPolicy
