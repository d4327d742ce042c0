// Frames one site or pop-up view under a band that names its host, drawn by
// the shell so a page cannot fake it.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

namespace qvn {

class SiteContainer {
 public:
  static constexpr int bandHeight = 24;

  // The container widget owns this object; it goes with the widget (a
  // floating GtkBox until it gets a parent or a reference).
  explicit SiteContainer(WebKitWebView* web);
  SiteContainer(const SiteContainer&) = delete;
  SiteContainer& operator=(const SiteContainer&) = delete;

  // The container of a widget made here, or nullptr.
  static SiteContainer* of(GtkWidget* widget);

  GtkWidget* widget() const { return box_; }
  GtkLabel* band() const { return band_; }
  WebKitWebView* web() const { return web_; }

  // "🔒 host（クオルバニ問題集 のブラウザ）", or the plain title for no host.
  void setHost(const std::string& host);
  std::string bandText() const;

 private:
  GtkWidget* box_;
  GtkLabel* band_;
  WebKitWebView* web_;
};

}  // namespace qvn
