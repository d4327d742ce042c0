/*
 * Stacks a fixed-height label strip above a web view in one vertical box and ties the life of the
 * C++ object to that box. The box carries a pointer to the object under a fixed key, so of() can
 * get from a bare widget back to it. The label starts with the plain title, and later setHost
 * calls replace its text in place.
 */
#include "desktop/agent/site-container.h"

namespace qvn {
namespace {

constexpr const char* kKey = "qvn-site-container";

}  // namespace

SiteContainer::SiteContainer(WebKitWebView* web) : web_(web) {
  box_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css,
                                  ".qvn-site { background-color: rgb(96%, 96%, 97%); }"
                                  ".qvn-site-band { color: rgb(42%, 42%, 44%); font-size: 12px; }",
                                  -1, nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  // The screen holds its own reference to the provider, so the one taken at creation is dropped
  // here.
  g_object_unref(css);
  gtk_style_context_add_class(gtk_widget_get_style_context(box_), "qvn-site");
  GtkWidget* band = gtk_label_new("");
  band_ = GTK_LABEL(band);
  gtk_label_set_ellipsize(band_, PANGO_ELLIPSIZE_MIDDLE);
  gtk_label_set_xalign(band_, 0);
  gtk_style_context_add_class(gtk_widget_get_style_context(band), "qvn-site-band");
  // The band is 24 high whatever the text: the web view starts 24 down.
  GtkWidget* strip = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_widget_set_size_request(strip, -1, bandHeight);
  gtk_widget_set_margin_start(band, 10);
  gtk_widget_set_margin_end(band, 10);
  gtk_widget_set_margin_top(band, 4);
  gtk_widget_set_valign(band, GTK_ALIGN_START);
  gtk_widget_set_hexpand(band, TRUE);
  gtk_box_pack_start(GTK_BOX(strip), band, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(box_), strip, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box_), GTK_WIDGET(web_), TRUE, TRUE, 0);
  setHost("");
  gtk_widget_show_all(box_);
  // The box deletes the object when its data is cleared, so an instance must come from new and
  // must never be deleted by hand.
  g_object_set_data_full(G_OBJECT(box_), kKey, this, [](gpointer p) { delete static_cast<SiteContainer*>(p); });
}

// Gives nullptr for a null widget and for one that carries no container, so callers test the
// result.
SiteContainer* SiteContainer::of(GtkWidget* widget) {
  if (!widget) return nullptr;
  return static_cast<SiteContainer*>(g_object_get_data(G_OBJECT(widget), kKey));
}

void SiteContainer::setHost(const std::string& host) {
  // For "example.com" the band reads "🔒 example.com（クオルバニ問題集 のブラウザ）".
  std::string text = host.empty() ? "クオルバニ問題集 のブラウザ" : "🔒 " + host + "（クオルバニ問題集 のブラウザ）";
  gtk_label_set_text(band_, text.c_str());
}

std::string SiteContainer::bandText() const { return gtk_label_get_text(band_); }

}  // namespace qvn
