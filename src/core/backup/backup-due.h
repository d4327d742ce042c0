// When the silent backups run: request spacing and which backup is due.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/backup/backup-file.h"
#include "core/backup/backup-kind.h"

namespace qvn::Backup {

// Lets a request through at most once every 600 seconds of the clock as it
// reads now; a clock set back holds requests until 600 s past the last one.
class CheckGate {
 public:
  bool admit(std::int64_t nowMs);

 private:
  std::optional<std::int64_t> last_;
};

// preUpdate when the recorded shell version differs from this one; else
// automatic when no automatic backup of the last day exists. Stamps that are
// not real times or lie in the future are ignored: neither a hand-placed file
// nor a clock that ran ahead may decide that a backup is not due, and neither
// forces one at every check either.
std::optional<Kind> dueKind(std::string_view lastShellVersion, std::string_view version,
                            const std::vector<Info>& listing, std::int64_t nowMs);

}  // namespace qvn::Backup
