/*
 * Turns a settings link into a panel name and starts the settings program with that name as its
 * only argument. open() takes links only through panelOf().
 */
#include "core/linux/settings-panel.h"

#include <gio/gio.h>
#include <unistd.h>

namespace qvn::LinuxSettings {
namespace {

// Fixed places only: the program is never looked up on PATH.
const char* const kPrograms[] = {"/usr/bin/gnome-control-center", "/usr/local/bin/gnome-control-center"};

}  // namespace

// "gnome-control-center:sound" gives "sound". The bare prefix, "gnome-control-center:Sound" and a
// panel with a slash or a blank give nothing.
std::optional<std::string> panelOf(std::string_view link) {
  if (!link.starts_with(linkScheme)) return std::nullopt;
  std::string panel(link.substr(linkScheme.size()));
  if (panel.empty()) return std::nullopt;
  for (char c : panel)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return std::nullopt;
  if (panel.front() == '-') return std::nullopt;  // never an option of the program
  return panel;
}

bool open(std::string_view link) {
  auto panel = panelOf(link);
  if (!panel) return false;
  for (const char* program : kPrograms) {
    if (::access(program, X_OK) != 0) continue;
    const char* argv[] = {program, panel->c_str(), nullptr};
    GError* err = nullptr;
    bool ok = g_spawn_async(nullptr, const_cast<char**>(argv), nullptr,
                            GSpawnFlags(G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL), nullptr, nullptr,
                            nullptr, &err);
    g_clear_error(&err);
    // Only the first executable candidate is tried. True means the process started, not that the
    // panel opened.
    return ok;
  }
  return false;
}

}  // namespace qvn::LinuxSettings
