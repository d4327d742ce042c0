// The main web view and its web context: the web app's own data store, the
// two page scripts, the offline page's scheme and the bridge's extension.
#pragma once

#include <webkit2/webkit2.h>

#include <optional>
#include <string>

namespace qvn {

class MainView {
 public:
  MainView(std::string origin, std::string nonce);
  ~MainView();
  MainView(const MainView&) = delete;
  MainView& operator=(const MainView&) = delete;

  // Makes the context and the view; the view is owned by its window once added.
  WebKitWebView* build();

  WebKitWebView* view() const { return view_; }
  WebKitWebContext* context() const { return context_; }

  void load(const std::string& url);
  // The view's address in the form the address rules read; none without one.
  std::optional<std::string> address() const;
  // The origin while the view shows it, else none.
  std::optional<std::string> siteOrigin() const;

  void zoomIn();
  void zoomOut();
  void zoomReset();
  void reload();
  void goBack();
  void goForward();

 private:
  std::string scriptSource(const std::string& name) const;

  std::string origin_;
  std::string nonce_;
  WebKitWebContext* context_ = nullptr;
  WebKitWebView* view_ = nullptr;
};

}  // namespace qvn
