/*
 * Starts the proxy with the loopback flag and the blocklist, then makes it the custom proxy of the
 * given data manager. The caller receives and owns the running proxy, whose address the store now
 * uses; if the start fails it receives the error number and the store's settings stay as they
 * were.
 */
#include "desktop/agent/site-network-guard.h"

#include <cstring>
#include <iostream>

namespace qvn::SiteNetworkGuard {

std::variant<std::unique_ptr<SiteProxy>, int> install(WebKitWebsiteDataManager* store, bool allowLoopback,
                                                      const Blocklist& blocklist) {
  auto started = SiteProxy::start({allowLoopback, blocklist});
  if (auto* err = std::get_if<int>(&started)) {
    std::cerr << "[qvn] サイトのブラウザの見張りを始められません: " << std::strerror(*err) << std::endl;
    return started;
  }
  const auto& proxy = std::get<std::unique_ptr<SiteProxy>>(started);
  // No ignore list: loopback goes through the guard too.
  WebKitNetworkProxySettings* settings = webkit_network_proxy_settings_new(proxy->uri().c_str(), nullptr);
  webkit_website_data_manager_set_network_proxy_settings(store, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, settings);
  webkit_network_proxy_settings_free(settings);
  return started;
}

}  // namespace qvn::SiteNetworkGuard
