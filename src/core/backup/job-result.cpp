/*
 * Reads the page's JSON report of a job into a Result, giving none unless both flags are present
 * as Booleans.
 */
#include "core/backup/job-result.h"

#include <nlohmann/json.hpp>

namespace qvn::Backup {

std::optional<Result> Result::parse(const nlohmann::json& value) {
  if (!value.is_object()) return std::nullopt;
  auto ok = value.find("ok");
  auto rolled = value.find("rolledBack");
  // The end tests come first because a missing member has no value to look at.
  if (ok == value.end() || !ok->is_boolean() || rolled == value.end() || !rolled->is_boolean())
    return std::nullopt;
  Result r;
  r.ok = ok->get<bool>();
  r.rolledBack = rolled->get<bool>();
  if (auto e = value.find("error"); e != value.end() && e->is_string()) r.error = e->get<std::string>();
  if (auto m = value.find("mismatch"); m != value.end() && m->is_array()) {
    std::vector<std::string> items;
    bool allText = true;
    for (const auto& item : *m) {
      if (!item.is_string()) {
        allText = false;
        break;
      }
      items.push_back(item.get<std::string>());
    }
    // Items gather in a local list so that a bad one, as in [“a”, 1], leaves mismatch empty, not
    // half filled.
    if (allText) r.mismatch = std::move(items);
  }
  return r;
}

}  // namespace qvn::Backup
