/*
 * Makes a program the default handler of a URL scheme, changing as little as it can. ensure()
 * keeps the current default if it already runs the program, then tries the installed entry, and
 * only then writes an entry of its own. A failure with the installed entry falls through to the
 * written one. runs() decides by the file that is launched, not by the entry's name.
 */
#include "core/linux/scheme-handler.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include "base/files.h"
#include "core/linux/desktop-entry.h"

namespace qvn::SchemeHandler {
namespace {

bool sandboxed() { return g_file_test("/.flatpak-info", G_FILE_TEST_EXISTS); }

// Whether the handler's program is this very file. The first word of its
// command line, unquoted: GIO's own executable name stops at the first blank.
bool runs(GAppInfo* info, const std::filesystem::path& program) {
  const char* line = info ? g_app_info_get_commandline(info) : nullptr;
  gchar** argv = nullptr;
  // No handler at all and a command line that does not parse both count as not ours. A successful
  // parse gives at least one word, so argv[0] exists below.
  if (!line || !g_shell_parse_argv(line, nullptr, &argv, nullptr)) return false;
  gchar* found = g_find_program_in_path(argv[0]);
  std::filesystem::path resolved = found ? found : argv[0];
  g_free(found);
  g_strfreev(argv);
  std::error_code ec;
  // Compares the files themselves, so a symbolic link to the program matches. A path that does not
  // exist sets ec and gives false.
  return std::filesystem::equivalent(resolved, program, ec) && !ec;
}

bool makeDefault(GAppInfo* info, const std::string& type) {
  GError* err = nullptr;
  bool ok = g_app_info_set_as_default_for_type(info, type.c_str(), &err);
  g_clear_error(&err);
  return ok;
}

}  // namespace

std::string entryText(const std::string& scheme, const std::filesystem::path& program) {
  std::string out = "[Desktop Entry]\n";
  out += "Type=Application\n";
  out += "Name=クオルバニ問題集\n";
  // The %u is added outside quotedProgram(), which would double its percent sign; the launcher
  // replaces it with the opened address.
  out += "Exec=" + DesktopEntry::quotedProgram(program.string()) + " %u\n";
  out += "Terminal=false\n";
  out += "NoDisplay=true\n";
  out += "MimeType=x-scheme-handler/" + scheme + ";\n";
  return out;
}

std::filesystem::path entryPath(const std::string& bundleID) {
  return std::filesystem::path(g_get_user_data_dir()) / "applications" / (bundleID + ".signin.desktop");
}

bool ensure(const std::string& scheme, const std::string& bundleID, const std::filesystem::path& program) {
  if (sandboxed()) return true;
  if (program.empty()) return false;
  const std::string type = "x-scheme-handler/" + scheme;

  GAppInfo* current = g_app_info_get_default_for_type(type.c_str(), FALSE);
  bool ours = runs(current, program);
  if (current) g_object_unref(current);
  if (ours) return true;

  GDesktopAppInfo* installed = g_desktop_app_info_new((bundleID + ".desktop").c_str());
  if (installed) {
    bool done = runs(G_APP_INFO(installed), program) && makeDefault(G_APP_INFO(installed), type);
    g_object_unref(installed);
    if (done) return true;
  }

  const auto entry = entryPath(bundleID);
  if (!Files::writePrivate(entry, entryText(scheme, program))) return false;
  // Loaded straight from the file just written rather than looked up by its id.
  GDesktopAppInfo* written = g_desktop_app_info_new_from_filename(entry.c_str());
  if (!written) return false;
  bool done = makeDefault(G_APP_INFO(written), type);
  g_object_unref(written);
  return done;
}

}  // namespace qvn::SchemeHandler
