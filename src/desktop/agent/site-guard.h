// The site context's web-process extension: every subresource request of a
// site page (images, scripts, fetch, WebSocket) passes the same host rules as
// its navigations and is cancelled when they refuse it.
#pragma once

#include <webkit2/webkit2.h>

#include "core/agent/blocklist.h"

namespace qvn::SiteGuard {

void install(WebKitWebContext* context, bool allowLoopback, const Blocklist& blocklist);

}  // namespace qvn::SiteGuard
