// The record of a restore or transfer under way: written once its safety
// copy is stored (the page may change its storage from then on), removed
// when the page reports the end. Found at start, it means the last one was
// cut off (killed, crashed, power lost) and the page's storage may be half
// written; the safety copy it names holds the data from before.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/backup/backup-file.h"
#include "core/backup/backup-kind.h"

namespace qvn::Backup {

class UnfinishedRestore {
 public:
  explicit UnfinishedRestore(std::filesystem::path file) : file_(std::move(file)) {}

  // Durable before it returns: the page is told to go on only afterwards.
  // A failure is one line on standard error; the job goes on.
  void mark(const std::string& safetyCopy) const;
  void clear() const;
  // The safety copy's file name, when one is on record. A record that is
  // damaged or names no safety copy is removed and counts as none.
  std::optional<std::string> pending() const;

  // The start-up question about it, naming the safety copy by its label.
  static std::string title(Kind safetyKind);
  static std::string question(const Info& safetyCopy);
  // When the safety copy is no longer in the backups folder.
  static std::string copyGone(Kind safetyKind);

 private:
  std::filesystem::path file_;
};

}  // namespace qvn::Backup
