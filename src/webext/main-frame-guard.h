// Web-process side of the main view's navigation policy: a main-frame request
// to another origin never leaves the program (webkit-quirks.h says why it is
// decided here).
#pragma once

#include <webkit2/webkit-web-extension.h>

#include <string>

namespace qvn::MainFrameGuard {

// Guards every page of the extension's context; `origin` is the web app's.
void install(WebKitWebExtension* extension, std::string origin);

}  // namespace qvn::MainFrameGuard
