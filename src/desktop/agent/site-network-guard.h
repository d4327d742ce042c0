// Every connection of the site browser's network session goes through the
// guard (core/agent/site-proxy.h): its data manager gets the guard as its one
// proxy, with no hosts left out. The main view's session is not touched.
#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <variant>

#include "core/agent/blocklist.h"
#include "core/agent/site-proxy.h"

namespace qvn::SiteNetworkGuard {

// The running guard, or the error number when it could not start; then the
// store is left without a proxy and nothing may be loaded in it.
std::variant<std::unique_ptr<SiteProxy>, int> install(WebKitWebsiteDataManager* store, bool allowLoopback,
                                                      const Blocklist& blocklist);

}  // namespace qvn::SiteNetworkGuard
