// How a snapshot job ended: the outcome the page reports ("snapshot_done")
// and the sentence an alert shows for an error code.
#pragma once

#include <optional>
#include <string>
#include <string_view>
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

// The sentence an alert shows for the error code of a job.
std::string jobMessage(std::string_view code);

}  // namespace qvn::Backup
