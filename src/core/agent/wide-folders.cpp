#include "core/agent/wide-folders.h"

#include <glib.h>

#include <algorithm>
#include <cstdlib>

#include "core/agent/folder-rules.h"

namespace qvn::WideFolders {

std::vector<std::string> resolved(const std::vector<std::string>& folders) {
  std::vector<std::string> out = folders;
  for (const auto& f : folders) {
    char* real = ::realpath(f.c_str(), nullptr);
    if (!real) continue;
    if (std::find(out.begin(), out.end(), real) == out.end()) out.emplace_back(real);
    std::free(real);
  }
  return out;
}

const std::vector<std::string>& ofThisUser() {
  static const std::vector<std::string> wide = resolved(AgentRules::wideFolders(g_get_home_dir()));
  return wide;
}

}  // namespace qvn::WideFolders
