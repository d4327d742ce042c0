// Serves the built-in offline page under the "qvn-shell" scheme.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace qvn::OfflineHandler {

// Registers the scheme on `context`; `origin` replaces the production origin
// that the page declares.
void install(WebKitWebContext* context, const std::string& origin);

}  // namespace qvn::OfflineHandler
