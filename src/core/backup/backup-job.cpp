#include "core/backup/backup-job.h"

namespace qvn::Backup {

JobKind JobKind::backup(Kind kind, std::optional<std::filesystem::path> exportTo) {
  JobKind k;
  k.what = Op::backup;
  k.kind = kind;
  k.exportTo = std::move(exportTo);
  return k;
}

JobKind JobKind::restore(std::string body, std::string source) {
  JobKind k;
  k.what = Op::restore;
  k.source = std::move(source);
  k.body = std::make_shared<const std::string>(std::move(body));
  return k;
}

JobKind JobKind::transfer(std::string body) {
  JobKind k;
  k.what = Op::transfer;
  k.body = std::make_shared<const std::string>(std::move(body));
  return k;
}

std::string JobKind::op() const {
  switch (what) {
    case Op::backup: return "backup";
    case Op::restore: return "restore";
    case Op::transfer: return "transfer";
  }
  return "backup";
}

bool JobKind::isInteractive() const {
  if (what != Op::backup) return true;
  return kind == Kind::manual || exportTo.has_value();
}

bool isLive(double elapsedSeconds) { return elapsedSeconds < jobTTL; }

bool Job::isLive(std::int64_t nowMs) const {
  return Backup::isLive(static_cast<double>(nowMs - started) / 1000.0);
}

}  // namespace qvn::Backup
