/*
 * Decides from caller-supplied times whether a check may run and which backup is due; only the
 * gate keeps state, and refused requests do not change it.
 */
#include "core/backup/backup-due.h"

namespace qvn::Backup {

bool CheckGate::admit(std::int64_t nowMs) {
  if (last_ && nowMs - *last_ < 600000) return false;
  last_ = nowMs;
  return true;
}

std::optional<Kind> dueKind(std::string_view lastShellVersion, std::string_view version,
                            const std::vector<Info>& listing, std::int64_t nowMs) {
  if (lastShellVersion != version) return Kind::preUpdate;
  std::optional<std::int64_t> newest;
  for (const auto& e : listing) {
    if (e.kind != Kind::automatic) continue;
    auto at = e.date();
    if (!at || *at > nowMs) continue;
    if (!newest || *at > *newest) newest = at;
  }
  // autoEvery is in seconds, so the limit is 86,400,000 ms; a backup exactly that old no longer
  // counts.
  if (newest && nowMs - *newest < static_cast<std::int64_t>(autoEvery * 1000)) return std::nullopt;
  return Kind::automatic;
}

}  // namespace qvn::Backup
