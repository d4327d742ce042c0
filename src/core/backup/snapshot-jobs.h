// The one snapshot job run with the page: start, safety copy, hand-over, outcome.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/backup/backup-job.h"
#include "core/backup/backup-store.h"
#include "core/backup/job-outcome.h"

namespace qvn::Backup {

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
