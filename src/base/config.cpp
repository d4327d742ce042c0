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

std::filesystem::path resourceDir() {
  static const std::filesystem::path dir = [] {
    std::error_code ec;
    auto local = exeDir() / "resources";
    if (!exeDir().empty() && std::filesystem::is_regular_file(local / "bridge.js", ec)) return local;
    return std::filesystem::path(build::resourceDir);
  }();
  return dir;
}

}  // namespace qvn::Config
