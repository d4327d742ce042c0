// The outcome the page reports when it ends a job ("snapshot_done").
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace qvn::Backup {

struct Result {
  bool ok = false;
  bool rolledBack = false;
  std::optional<std::string> error;
  std::vector<std::string> mismatch;

  // "ok" and "rolledBack" must be Booleans; "error" is kept when it is a
  // string, "mismatch" when it is a list of strings.
  static std::optional<Result> parse(const nlohmann::json& value);
};

}  // namespace qvn::Backup
