/*
 * Points a web context at the extension directory and packs the loopback flag and the blocked
 * hosts into the start-up data handed to its web processes, so it has to run before the context
 * loads anything.
 */
#include "desktop/agent/site-guard.h"

#include <filesystem>
#include <iostream>

#include "base/config.h"

namespace qvn::SiteGuard {

void install(WebKitWebContext* context, bool allowLoopback, const Blocklist& blocklist) {
  auto dir = Config::siteWebExtensionDir();
  // The error code overload keeps a failed file lookup from throwing.
  std::error_code ec;
  if (!std::filesystem::exists(dir / "qvn-site-webext.so", ec))
    std::cerr << "[qvn] サイトのブラウザの見張りが見つかりません" << std::endl;
  webkit_web_context_set_web_extensions_directory(context, dir.c_str());
  GVariantBuilder hosts;
  g_variant_builder_init(&hosts, G_VARIANT_TYPE("as"));
  for (const auto& h : blocklist.hosts) g_variant_builder_add(&hosts, "s", h.c_str());
  // "(bas)" is one boolean and an array of strings; building it also uses up the hosts builder.
  webkit_web_context_set_web_extensions_initialization_user_data(
      context, g_variant_new("(bas)", allowLoopback ? TRUE : FALSE, &hosts));
}

}  // namespace qvn::SiteGuard
