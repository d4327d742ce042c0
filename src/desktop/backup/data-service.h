// The storage service of the application: snapshot jobs with the page, the
// silent backup checks and the data menu with restore, export and import.
#pragma once

#include <gtk/gtk.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/main-hop.h"
#include "core/backup/backup-due.h"
#include "core/backup/backup-store.h"
#include "core/backup/snapshot-jobs.h"
#include "core/backup/unfinished-restore.h"

namespace qvn {

class MainView;

class DataService {
 public:
  // Jobs talk to the page in `view`, and only while it shows the origin.
  explicit DataService(const MainView& view);
  ~DataService();
  DataService(const DataService&) = delete;
  DataService& operator=(const DataService&) = delete;

  Backup::Store& store() { return store_; }
  const std::optional<Backup::Job>& job() const { return jobs_.job(); }

  // Snapshot jobs (the bridge's snapshot_put, snapshot_take, snapshot_done).
  std::optional<std::string> start(Backup::JobKind kind);
  std::optional<std::string> put(const std::string& nonce, const std::string& role, std::string_view body);
  Backup::SnapshotJobs::Take take(const std::string& nonce) const { return jobs_.take(nonce); }
  std::optional<std::string> done(const std::string& nonce, const Backup::Result& result);
  void discardJobForTest() { jobs_.discard(); }

  // Asked for by every page-loaded signal and the presence tick; runs at
  // most once every 600 seconds, a little after the request.
  void scheduleBackupCheck();

  // The "データ" menu item with its submenu; each call builds another one.
  GMenuItem* makeDataMenu();
  void refreshRestoreMenus();

  void backupNow();
  void exportBackup();
  void importBackup();
  void revealBackups();
  void revealAuthTrace();
  void askRestore(const std::string& name);
  void importFile(const std::filesystem::path& file);

 private:
  const MainView& view_;
  Backup::Store store_;
  Backup::SnapshotJobs jobs_;
  // A restore or transfer under way, on record until the page reports its end.
  Backup::UnfinishedRestore unfinished_;
  bool unfinishedAsked_ = false;
  bool askingUnfinished_ = false;
  Backup::CheckGate gate_;
  std::vector<GMenu*> restoreMenus_;
  // Callbacks that may outlive the service hold a watch of it.
  Lifetime<DataService> life_;

  Backup::JobHooks hooks();
  void callPage(const std::string& op, const std::string& nonce);
  void runBackupCheck();
  void offerUnfinished();
  void askUnfinished(const std::string& safetyCopy);
  void markShellVersion();
  // Shows `item` in the file manager; `what` names it in the alert when
  // nothing could show it.
  void reveal(const std::filesystem::path& item, const std::string& what);
};

}  // namespace qvn
