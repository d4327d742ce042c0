// The one snapshot job run with the page: what it does, its record, and its
// run (start, safety copy, hand-over, outcome).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/backup/backup-kind.h"
#include "core/backup/backup-store.h"
#include "core/backup/job-outcome.h"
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

// What a job needs of the application around it; the GTK side fills these in.
struct JobHooks {
  // The web app's origin while the main view shows it, else none.
  std::function<std::optional<std::string>()> siteOrigin;
  std::function<std::int64_t()> now;  // ms since 1970
  std::function<std::string()> newNonce;
  // Asks the page to run the job; a call that cannot be made is reported
  // back through SnapshotJobs::hookFailed.
  std::function<void(const std::string& op, const std::string& nonce)> callPage;
  std::function<void(const std::string& event)> qa;
  // Queued, never shown inside the command that caused it.
  std::function<void(const std::string& title, const std::string& text, bool warning)> alert;
  std::function<void()> refreshMenus;
  std::function<void()> markShellVersion;
  std::function<bool(const std::filesystem::path& file, std::string_view bytes)> writeExport;
  // A restore or transfer may change the page's storage from now on: its
  // safety copy (that file name) is stored. Then it has ended: the page
  // reported the outcome, or the job was dropped. Either may be left unset.
  std::function<void(const std::string& safetyCopy)> applying;
  std::function<void()> applyEnded;
};

class SnapshotJobs {
 public:
  SnapshotJobs(Store& store, JobHooks hooks);

  // None when started; else why not (no web app shown, another job live).
  std::optional<std::string> start(JobKind kind);
  // The page hook could not be called: the job ends now instead of holding
  // every data action busy until it lapses.
  void hookFailed(const std::string& nonce, const std::string& description);

  // "snapshot_put": the target snapshot of a backup, or the safety copy of a
  // restore or transfer.
  std::optional<std::string> put(const std::string& nonce, const std::string& role, std::string_view body);

  struct Take {
    std::shared_ptr<const SealedText::File> body;
    std::optional<std::string> error;
  };
  // "snapshot_take": the snapshot to apply, once the safety copy is stored.
  Take take(const std::string& nonce) const;

  // "snapshot_done": ends the job and tells the user how it went.
  std::optional<std::string> done(const std::string& nonce, const Result& result);

  void discard();
  const std::optional<Job>& job() const { return job_; }

 private:
  Store& store_;
  JobHooks hooks_;
  std::optional<Job> job_;

  Job* liveJob(const std::string& nonce);
  const Job* liveJob(const std::string& nonce) const;
  std::optional<std::string> putTarget(Job job, std::string_view body);
  std::optional<std::string> putSafetyCopy(Job& job, std::string_view body);
};

// The page's error code made safe for logs and alerts, in upper case;
// "NONE" when the page gave none.
std::string pageCode(const std::optional<std::string>& error);

}  // namespace qvn::Backup
