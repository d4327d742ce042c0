// Web-process side of the file panel's check: tells the view which frame may
// be about to ask for the panel, since the panel request names no frame
// (webkit-quirks.h).
#pragma once

#include <webkit2/webkit-web-extension.h>

namespace qvn::FileAsk {

// Watches every frame of every page of the extension.
void install(WebKitWebExtension* extension);

}  // namespace qvn::FileAsk
