#include "core/bridge/beside.h"

#include <nlohmann/json.hpp>

#include "base/text.h"

namespace qvn::Beside {

std::optional<Merged> merge(nlohmann::json& args, std::string_view side, const std::vector<Part>& parts,
                            const char* borrows) {
  if (!args.is_object()) return std::nullopt;
  auto borrowed = [&](const Part& p) { return borrows && p.name == borrows; };
  // Everything is checked before anything is put in, so a refused message
  // leaves the arguments as they came.
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const Part& p = parts[i];
    if (p.length > side.size() || p.offset > side.size() - p.length || args.contains(p.name)) return std::nullopt;
    for (std::size_t j = i + 1; j < parts.size(); ++j)
      if (p.name == parts[j].name) return std::nullopt;
    if (!borrowed(p) && !Text::validUtf8(side.substr(p.offset, p.length))) return std::nullopt;
  }
  Merged out;
  for (const auto& p : parts) {
    std::string_view text = side.substr(p.offset, p.length);
    if (borrowed(p)) {
      out.borrowed = text;
      args[p.name] = "";
    } else {
      args[p.name] = std::string(text);
    }
  }
  return out;
}

}  // namespace qvn::Beside
