/*
 * Registers the application to start at login by keeping one desktop entry file, and reports
 * whether that entry is in force. Callers pass in the paths that entryPath and programPath work
 * out. enable writes what entryText builds, disable removes it, and status reads it back through
 * switchedOff. No state is held in memory: each call goes to the disk.
 */
#include "core/linux/autostart.h"

#include <glib.h>

#include <fstream>
#include <sstream>

#include "base/config.h"
#include "base/files.h"
#include "core/linux/desktop-entry.h"

namespace qvn::Autostart {
namespace {

// A desktop session skips entries that are hidden or switched off.
bool switchedOff(const std::string& text) {
  GKeyFile* kf = g_key_file_new();
  // Text that does not parse as a key file counts as switched off.
  bool off = true;
  if (g_key_file_load_from_data(kf, text.data(), text.size(), G_KEY_FILE_NONE, nullptr)) {
    GError* err = nullptr;
    // A missing Hidden key reads as false.
    bool hidden = g_key_file_get_boolean(kf, "Desktop Entry", "Hidden", &err);
    g_clear_error(&err);
    bool enabled = g_key_file_has_key(kf, "Desktop Entry", "X-GNOME-Autostart-enabled", nullptr)
                       ? g_key_file_get_boolean(kf, "Desktop Entry", "X-GNOME-Autostart-enabled", nullptr)
                       : true;
    // An entry without an Exec line has nothing to launch, so it counts as off too.
    off = hidden || !enabled || !g_key_file_has_key(kf, "Desktop Entry", "Exec", nullptr);
  }
  g_key_file_free(kf);
  return off;
}

}  // namespace

std::string execLine(std::string_view program) { return DesktopEntry::quotedProgram(program) + " --hidden"; }

std::string entryText(const std::filesystem::path& program, const std::string& iconName) {
  std::string out = "[Desktop Entry]\n";
  out += "Type=Application\n";
  out += "Name=クオルバニ問題集\n";
  out += "Exec=" + execLine(program.string()) + "\n";
  out += "Icon=" + iconName + "\n";
  out += "Terminal=false\n";
  out += "X-GNOME-Autostart-enabled=true\n";
  return out;
}

std::string status(const std::filesystem::path& entry, const std::filesystem::path& program) {
  // Tested before the entry, so an unknown program gives "notFound" even when an entry exists.
  if (program.empty()) return "notFound";
  std::error_code ec;
  if (!std::filesystem::is_regular_file(entry, ec)) return "notRegistered";
  auto text = Files::readAll(entry);
  if (!text || switchedOff(*text)) return "notRegistered";
  return "enabled";
}

std::optional<std::string> enable(const std::filesystem::path& entry, const std::filesystem::path& program,
                                  const std::string& iconName) {
  if (program.empty()) return std::string("プログラムの場所が分かりません");
  if (!Files::writePrivate(entry, entryText(program, iconName)))
    return "自動起動の項目を書けませんでした: " + entry.string();
  return std::nullopt;
}

std::optional<std::string> disable(const std::filesystem::path& entry) {
  std::error_code ec;
  // Removing a file that is not there sets no error, so disabling twice succeeds.
  std::filesystem::remove(entry, ec);
  if (ec) return ec.message();
  return std::nullopt;
}

std::filesystem::path entryPath() {
  return std::filesystem::path(g_get_user_config_dir()) / "autostart" / (Config::bundleID() + ".desktop");
}

std::filesystem::path programPath() {
  // The empty path is what status and enable take as an unknown program.
  if (Config::exeDir().empty()) return {};
  return DesktopEntry::programPath();
}

}  // namespace qvn::Autostart
