// The folder of backup files: durable writes, per-kind retention, listing, reading back.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/files.h"
#include "core/backup/backup-file.h"
#include "core/backup/backup-kind.h"
#include "core/bridge/sealed-text.h"

namespace qvn::Backup {

// A write that did not leave a new backup file. Earlier files are untouched.
struct WriteError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

using FileCalls = Files::Calls;

class Store {
 public:
  explicit Store(std::filesystem::path dir);

  const std::filesystem::path& dir() const { return dir_; }

  // Stores the text as a new file of the kind (0600, in a 0700 folder):
  // exclusive temporary file, full write, fsync, rename, fsync of the folder.
  // Then keeps the newest files of the kind, never removing the one just
  // written nor those named in `alsoKeep`, and clears stale temporary files.
  Info write(std::string_view text, Kind kind, std::int64_t nowMs, const std::vector<std::string>& alsoKeep = {});

  // Regular files with backup names, newest first (stamp, then name).
  std::vector<Info> list() const;
  std::optional<Info> newest(std::optional<Kind> kind = std::nullopt) const;
  // The text of a listed file of at most the size limit.
  std::optional<std::string> read(std::string_view name) const;
  // The same in a sealed memory file (see readSealed).
  std::shared_ptr<const SealedText::File> readSealed(std::string_view name) const;

  FileCalls calls = FileCalls::system();

 private:
  std::filesystem::path dir_;
  void prune(Kind kind, const std::string& justWritten, const std::vector<std::string>& alsoKeep,
             std::int64_t nowMs) const;
};

}  // namespace qvn::Backup
