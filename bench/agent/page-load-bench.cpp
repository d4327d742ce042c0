// A page load in the site browser's session through its network guard against
// the same page in a session without it: two web contexts side by side, loads
// interleaved, the same page each time (fresh query, nothing cached).
// Usage: qvn-bench-site-guard URL [RUNS]
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/agent/site-proxy.h"

namespace {

// One side of the comparison: a web view with its own session, and the load times in milliseconds
// that count toward its median. The name also goes into the query string of each load.
struct Arm {
  const char* name;
  WebKitWebView* view = nullptr;
  std::vector<double> ms;
};

// Set by onLoad for either view and cleared by loadOnce. One flag serves both arms because a load
// starts only after the one before it has finished.
bool gFinished = false;

void onLoad(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event == WEBKIT_LOAD_FINISHED) gFinished = true;
}

// WebKit reports a finished load after a failed one too, so without this exit a failure would be
// counted as a page load time.
gboolean onFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer) {
  std::fprintf(stderr, "load failed: %s: %s\n", uri, error->message);
  std::exit(1);
}

// Each arm gets its own ephemeral store and context, so cookies and cached data of one cannot help
// the other. With a null proxy the store's proxy settings stay as WebKit sets them.
Arm make(const char* name, const qvn::SiteProxy* proxy) {
  WebKitWebsiteDataManager* store = webkit_website_data_manager_new_ephemeral();
  if (proxy) {
    WebKitNetworkProxySettings* s = webkit_network_proxy_settings_new(proxy->uri().c_str(), nullptr);
    webkit_website_data_manager_set_network_proxy_settings(store, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, s);
    webkit_network_proxy_settings_free(s);
  }
  WebKitWebContext* ctx = webkit_web_context_new_with_website_data_manager(store);
  webkit_web_context_set_cache_model(ctx, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  Arm arm{name, nullptr, {}};
  arm.view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(ctx));
  g_signal_connect(arm.view, "load-changed", G_CALLBACK(onLoad), nullptr);
  g_signal_connect(arm.view, "load-failed", G_CALLBACK(onFailed), nullptr);
  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(win), 1024, 768);
  gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(arm.view));
  gtk_widget_show_all(win);
  return arm;
}

// The flag must be cleared before the load starts. The blocking main loop iterations then deliver
// the WebKit signals, and the time runs until onLoad has seen the finished event.
double loadOnce(Arm& arm, const std::string& url) {
  gFinished = false;
  auto t0 = std::chrono::steady_clock::now();
  webkit_web_view_load_uri(arm.view, url.c_str());
  while (!gFinished) g_main_context_iteration(nullptr, TRUE);
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Sorts a copy, so the caller's order stays. With an even count it averages the middle two: 9, 1,
// 4, 2 gives (2 + 4) / 2 = 3. The vector must not be empty.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s URL [RUNS]\n", argv[0]);
    return 2;
  }
  std::string url = argv[1];
  int runs = argc > 2 ? std::atoi(argv[2]) : 30;
  auto started = qvn::SiteProxy::start({true, qvn::Blocklist()});
  if (!std::holds_alternative<std::unique_ptr<qvn::SiteProxy>>(started)) return 1;
  // Only a reference: the variant in started owns the proxy and keeps it alive for all the loads
  // below.
  const auto& proxy = std::get<std::unique_ptr<qvn::SiteProxy>>(started);
  Arm direct = make("direct", nullptr), guarded = make("guard", proxy.get());
  for (int i = -3; i < runs; ++i) {
    // Alternate which goes first; the first three of each are warm-up.
    Arm* order[2] = {&direct, &guarded};
    // For negative odd rounds i % 2 is -1, which still counts as true, so the warm-up rounds
    // alternate as well.
    if (i % 2) std::swap(order[0], order[1]);
    for (Arm* arm : order) {
      // The separator depends on whether the URL already has a query: in round 4, /p becomes
      // /p?run=4guard and /p?x=1 becomes /p?x=1&run=4guard. Round and arm together make each
      // address new.
      double ms = loadOnce(
          *arm, url + (url.find('?') == std::string::npos ? "?" : "&") + "run=" + std::to_string(i) + arm->name);
      if (i >= 0) arm->ms.push_back(ms);
    }
  }
  double d = median(direct.ms), g = median(guarded.ms);
  std::printf("page load, median of %d: direct %.1f ms, through the guard %.1f ms, ratio %.3f\n", runs, d, g, g / d);
  return 0;
}
