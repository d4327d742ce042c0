#include "desktop/shell/app-icon.h"

#include "base/config.h"

namespace qvn::AppIcon {
namespace {

// Asking the theme loads it (several milliseconds at start-up), which a run
// from the build tree, with its own icon files, does not need.
bool themed() {
  if (Config::fromBuildTree()) return false;
  GtkIconTheme* theme = gtk_icon_theme_get_default();
  return theme && gtk_icon_theme_has_icon(theme, Config::bundleID().c_str());
}

// The resources' icon at a size the build drew it at (16, 32, 48, 128), or
// nothing when it cannot be read.
GdkPixbuf* fromFile(int size) {
  const auto file = Config::resourceDir() / ("icon-" + std::to_string(size) + ".png");
  return gdk_pixbuf_new_from_file(file.c_str(), nullptr);
}

}  // namespace

void install() {
  if (themed()) {
    gtk_window_set_default_icon_name(Config::bundleID().c_str());
    return;
  }
  GList* sizes = nullptr;
  for (int size : {16, 32, 48, 128})
    if (GdkPixbuf* p = fromFile(size)) sizes = g_list_append(sizes, p);
  if (sizes) gtk_window_set_default_icon_list(sizes);
  g_list_free_full(sizes, g_object_unref);
}

void showAbout(GtkWindow* parent, const char* programName, const char* version) {
  if (themed()) {
    gtk_show_about_dialog(parent, "program-name", programName, "version", version, "logo-icon-name",
                          Config::bundleID().c_str(), nullptr);
    return;
  }
  GdkPixbuf* logo = fromFile(128);
  gtk_show_about_dialog(parent, "program-name", programName, "version", version, "logo", logo, nullptr);
  if (logo) g_object_unref(logo);
}

}  // namespace qvn::AppIcon
