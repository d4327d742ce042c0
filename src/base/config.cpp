#include "base/config.h"

#include <glib.h>
#include <unistd.h>

#include <array>
#include <cstdlib>

namespace qvn::Config {

const std::string& bundleID() {
  static const std::string id = build::bundleID;
  return id;
}

const std::string& origin() {
  static const std::string o = build::origin;
  return o;
}

const std::filesystem::path& dataDir() {
  // g_get_user_data_dir honours $XDG_DATA_HOME and falls back to ~/.local/share.
  static const std::filesystem::path dir = std::filesystem::path(g_get_user_data_dir()) / bundleID();
  return dir;
}

const std::filesystem::path& cacheDir() {
  static const std::filesystem::path dir = std::filesystem::path(g_get_user_cache_dir()) / bundleID();
  return dir;
}

std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return std::nullopt;
  return std::string(v);
}

std::filesystem::path exeDir() {
  std::array<char, 4096> buf{};
  ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return {};
  return std::filesystem::path(std::string(buf.data(), static_cast<size_t>(n))).parent_path();
}

namespace {

// One decision for every file of the program's own: the build tree keeps them
// beside the executable; an installed tree has them where the install rules put
// them, found from the executable's folder so any prefix works.
struct Layout {
  std::filesystem::path resources, webExtensions, siteWebExtensions, voicevox;
  bool buildTree = false;
};

std::filesystem::path fromBin(const std::filesystem::path& bin, const char* place) {
  std::filesystem::path p(place);
  if (p.is_absolute() || bin.empty()) return p.lexically_normal();
  return (bin / p).lexically_normal();
}

const Layout& layout() {
  static const Layout l = [] {
    auto bin = exeDir();
    auto voicevox = fromBin(bin, build::voicevoxFromBin);
    std::error_code ec;
    if (!bin.empty() && std::filesystem::is_regular_file(bin / "resources" / "bridge.js", ec))
      return Layout{bin / "resources", bin / "web-extensions", bin / "site-web-extensions", voicevox, true};
    return Layout{fromBin(bin, build::resourceFromBin), fromBin(bin, build::webExtensionFromBin),
                  fromBin(bin, build::siteWebExtensionFromBin), voicevox};
  }();
  return l;
}

}  // namespace

std::filesystem::path resourceDir() { return layout().resources; }
std::filesystem::path webExtensionDir() { return layout().webExtensions; }
std::filesystem::path siteWebExtensionDir() { return layout().siteWebExtensions; }
std::filesystem::path voicevoxDir() { return layout().voicevox; }
bool fromBuildTree() { return layout().buildTree; }

}  // namespace qvn::Config
