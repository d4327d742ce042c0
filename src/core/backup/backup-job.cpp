/*
 * Builds the descriptions of backup, restore and transfer jobs and tells whether a running job is
 * still within its lifetime. Each factory fills only the fields its operation uses and leaves the
 * others at their defaults. The text overloads seal their input first and then call the file
 * overloads.
 */
#include "core/backup/backup-job.h"

namespace qvn::Backup {

JobKind JobKind::backup(Kind kind, std::optional<std::filesystem::path> exportTo) {
  JobKind k;
  k.what = Op::backup;
  k.kind = kind;
  k.exportTo = std::move(exportTo);
  return k;
}

namespace {

std::shared_ptr<const SealedText::File> sealedOf(std::string_view text) {
  SealedText::Writer w;
  // A failed append yields null, which travels on as an empty body for the caller to check.
  return w.append(text) ? w.sealFile() : nullptr;
}

}  // namespace

JobKind JobKind::restore(std::shared_ptr<const SealedText::File> body, std::string source) {
  JobKind k;
  k.what = Op::restore;
  k.source = std::move(source);
  k.body = std::move(body);
  return k;
}

JobKind JobKind::transfer(std::shared_ptr<const SealedText::File> body) {
  JobKind k;
  k.what = Op::transfer;
  k.body = std::move(body);
  return k;
}

JobKind JobKind::restore(std::string_view body, std::string source) {
  return restore(sealedOf(body), std::move(source));
}

JobKind JobKind::transfer(std::string_view body) { return transfer(sealedOf(body)); }

std::string JobKind::op() const {
  switch (what) {
    case Op::backup:
      return "backup";
    case Op::restore:
      return "restore";
    case Op::transfer:
      return "transfer";
  }
  return "backup";
}

bool JobKind::isInteractive() const {
  if (what != Op::backup) return true;
  // An export target makes even an automatic backup interactive.
  return kind == Kind::manual || exportTo.has_value();
}

bool isLive(double elapsedSeconds) { return elapsedSeconds < jobTTL; }

// With a lifetime of 600 s, a job is live at 599,999 ms and expired at 600,000 ms.
bool Job::isLive(std::int64_t nowMs) const { return Backup::isLive(static_cast<double>(nowMs - started) / 1000.0); }

}  // namespace qvn::Backup
