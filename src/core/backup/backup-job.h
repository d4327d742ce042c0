// What a snapshot job does, and the one running job.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/backup/backup-kind.h"
#include "core/bridge/sealed-text.h"

namespace qvn::Backup {

struct JobKind {
  enum class Op { backup, restore, transfer };

  Op what = Op::backup;
  // backup: the kind of file to store, and an optional export target.
  Kind kind = Kind::manual;
  std::optional<std::filesystem::path> exportTo;
  // restore, transfer: the snapshot the page is to apply, in the sealed
  // memory file that goes to the page as it is: a large snapshot is held
  // once, outside this process's own memory, and never copied.
  std::shared_ptr<const SealedText::File> body;
  // restore: the stored file the body came from. Its own safety copy must
  // not prune it away while the page may still fail and roll back.
  std::string source;

  static JobKind backup(Kind kind, std::optional<std::filesystem::path> exportTo = std::nullopt);
  static JobKind restore(std::shared_ptr<const SealedText::File> body, std::string source = {});
  static JobKind transfer(std::shared_ptr<const SealedText::File> body);
  // The same of a text, copied into a sealed file (nothing in `body` when
  // none could be made).
  static JobKind restore(std::string_view body, std::string source = {});
  static JobKind transfer(std::string_view body);

  // The word passed to the page: "backup", "restore" or "transfer".
  std::string op() const;
  // Started by the user, so refusals and failures get an alert.
  bool isInteractive() const;
};

// True while less than the job lifetime has passed.
bool isLive(double elapsedSeconds);

struct Job {
  std::string nonce;
  JobKind kind;
  std::int64_t started = 0;  // ms since 1970
  bool preSaved = false;

  // A clock set back (negative elapsed time) keeps the job live.
  bool isLive(std::int64_t nowMs) const;
};

}  // namespace qvn::Backup
