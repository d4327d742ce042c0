/*
 * Runs SnapshotJobs on a Store in a temporary folder, while the clock, the page, alerts and the
 * export are hooks that record calls or return what a test has set. start hands the page an
 * operation and a nonce; the tests then play the page and call put, take and done with that nonce.
 * A backup ends when its target is stored. A restore or transfer must first store a safety copy,
 * then may take the snapshot, and ends with done. Recorders pile up within a test, so loops clear
 * them.
 */
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "test-support.h"

#include "core/backup/snapshot-jobs.h"

namespace qvn::Backup {
namespace {
namespace fs = std::filesystem;

const std::string jobOrigin = "https://example.test";
const std::string snap = "{\"format\":\"quorvani-storage-snapshot/1\",\"origin\":\"https://example.test\"}";
// Well formed and different from snap in its origin alone, so a refusal can only be about the
// origin.
const std::string otherSnap = "{\"format\":\"quorvani-storage-snapshot/1\",\"origin\":\"http://127.0.0.1:1\"}";
const std::string zeros(32, '0');

struct Alert {
  std::string title, text;
  bool warning;
  // Lets tests compare the whole alert list at once, so a surplus alert fails as well as a wrong
  // one.
  bool operator==(const Alert&) const = default;
};

class JobsTest : public test::TempDir {
 protected:
  fs::path root;
  // Declared before jobs and so destroyed after it. Tests swap store->calls after SetUp and rely
  // on jobs working with this very object.
  std::unique_ptr<Store> store;
  std::unique_ptr<SnapshotJobs> jobs;
  // Emptied to act as if the web app were not on screen.
  std::optional<std::string> site = jobOrigin;
  std::int64_t clock = 1791248400LL * 1000;
  int nonces = 0;
  std::vector<std::pair<std::string, std::string>> pageCalls;
  std::vector<std::string> qa;
  std::vector<Alert> alerts;
  int refreshes = 0, marks = 0;
  bool exportOk = true;
  std::vector<fs::path> exports;
  // What the restore record saw: "+<safety copy>" when marked, "-" when ended.
  std::vector<std::string> underway;

  void SetUp() override {
    TempDir::SetUp();
    root = dir;
    store = std::make_unique<Store>(root / "backups");
    JobHooks h;
    // The hooks capture this, so a test changes site, clock or exportOk between calls and the jobs
    // see the new value at the next one.
    h.siteOrigin = [this] { return site; };
    h.now = [this] { return clock; };
    // Nonces are 32 characters long and differ in the last digit. The digit wraps after ten, so an
    // eleventh start within one test would repeat the first nonce.
    h.newNonce = [this] { return std::string(31, 'a') + std::to_string(nonces++ % 10); };
    h.callPage = [this](const std::string& op, const std::string& n) { pageCalls.emplace_back(op, n); };
    h.qa = [this](const std::string& e) { qa.push_back(e); };
    h.alert = [this](const std::string& t, const std::string& m, bool w) { alerts.push_back({t, m, w}); };
    h.refreshMenus = [this] { ++refreshes; };
    h.markShellVersion = [this] { ++marks; };
    // Writes no file: it notes the path and returns the outcome the test has chosen.
    h.writeExport = [this](const fs::path& p, std::string_view) {
      exports.push_back(p);
      return exportOk;
    };
    h.applying = [this](const std::string& copy) { underway.push_back("+" + copy); };
    h.applyEnded = [this] { underway.push_back("-"); };
    jobs = std::make_unique<SnapshotJobs>(*store, h);
  }

  // A refused start is reported here but does not stop the test. Without a job the result is an
  // empty string.
  std::string startNonce(JobKind k) {
    EXPECT_EQ(jobs->start(std::move(k)), std::nullopt);
    return jobs->job() ? jobs->job()->nonce : "";
  }
  Result result(bool ok, bool rolled, std::optional<std::string> error = std::nullopt) {
    return Result{ok, rolled, std::move(error), {}};
  }
};

TEST_F(JobsTest, StartRefusalsAndLapse) {
  site.reset();
  EXPECT_EQ(jobs->start(JobKind::backup(Kind::manual)),
            "サイトの画面を開いてからお試しください（圏外の案内画面では使えません）");
  site = jobOrigin;
  std::string first = startNonce(JobKind::backup(Kind::manual));
  ASSERT_EQ(pageCalls.size(), 1u);
  EXPECT_EQ(pageCalls[0], std::make_pair(std::string("backup"), first));
  EXPECT_EQ(qa.back(), "snapshot-job backup");
  EXPECT_EQ(jobs->start(JobKind::restore(snap)), "別のデータ処理を実行中です");
  EXPECT_EQ(jobs->job()->nonce, first);
  // 599900 ms after the start the job still blocks others; the next 100 ms bring it to exactly
  // 600000, where it counts as lapsed.
  clock += 599900;
  EXPECT_EQ(jobs->start(JobKind::restore(snap)), "別のデータ処理を実行中です");
  clock += 100;  // 600 s after the start: lapsed, replaced silently
  std::string second = startNonce(JobKind::restore(snap));
  EXPECT_NE(second, first);
  // The replaced job's nonce is dead, so a late page cannot put its data into the new job.
  EXPECT_EQ(jobs->put(first, "pre", snap), "この作業は受け付けていません");
  EXPECT_TRUE(alerts.empty());
}

TEST_F(JobsTest, UnknownNonceIsRefusedByEveryCommand) {
  startNonce(JobKind::restore(snap));
  EXPECT_EQ(jobs->put(zeros, "pre", snap), "この作業は受け付けていません");
  EXPECT_EQ(jobs->take(zeros).error, "この作業は受け付けていません");
  EXPECT_EQ(jobs->done(zeros, result(true, false)), "この作業は受け付けていません");
  // A wrong nonce is turned away without harm to the running job.
  EXPECT_TRUE(jobs->job());
}

TEST_F(JobsTest, RefusedSnapshotsEndTheJob) {
  // The oversized body is no valid JSON either, yet the answer is TOO_LARGE, so the size is judged
  // before the format.
  const std::pair<std::string, const char*> rows[] = {
      {"{broken", "FORMAT"}, {otherSnap, "ORIGIN"}, {std::string(maxBytes + 1, ' '), "TOO_LARGE"}};
  for (const auto& [body, code] : rows) {
    alerts.clear();
    std::string n = startNonce(JobKind::backup(Kind::manual));
    EXPECT_EQ(jobs->put(n, "target", body), code);
    EXPECT_FALSE(jobs->job());
    EXPECT_EQ(qa.back(), std::string("snapshot refused ") + code);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].title, "バックアップ");
    // The refusal has ended the job, so even a good snapshot under the same nonce comes too late.
    EXPECT_EQ(jobs->put(n, "target", snap), "この作業は受け付けていません");
  }
  // Silent kinds raise no alert.
  alerts.clear();
  std::string n = startNonce(JobKind::backup(Kind::automatic));
  EXPECT_EQ(jobs->put(n, "target", "{broken"), "FORMAT");
  EXPECT_TRUE(alerts.empty());
  EXPECT_TRUE(store->list().empty());
}

TEST_F(JobsTest, PutWithoutTheWebAppShown) {
  std::string n = startNonce(JobKind::backup(Kind::manual));
  site.reset();
  // The origin is asked for again at put, not just at start. This refusal keeps the job, unlike a
  // bad snapshot, which ends it.
  EXPECT_EQ(jobs->put(n, "target", snap), "この画面では使えません");
  EXPECT_TRUE(jobs->job());
}

TEST_F(JobsTest, BackupJobStoresTheTargetOnly) {
  std::string n = startNonce(JobKind::backup(Kind::manual));
  // A backup job has no safety copy to store or to hand out. Both calls are refused and the job
  // stays open for its target.
  EXPECT_EQ(jobs->put(n, "pre", snap), "この作業は受け付けていません");
  EXPECT_EQ(jobs->take(n).error, "戻す前の控えがありません");
  ASSERT_TRUE(jobs->job());
  EXPECT_EQ(jobs->put(n, "target", snap), std::nullopt);
  EXPECT_FALSE(jobs->job());
  ASSERT_EQ(store->list().size(), 1u);
  EXPECT_EQ(store->read(store->list()[0].name), snap);
  EXPECT_EQ(alerts, (std::vector<Alert>{{"バックアップ", "バックアップを保存しました。", false}}));
  EXPECT_EQ(refreshes, 1);
  EXPECT_EQ(qa.back(), "snapshot saved manual " + std::to_string(snap.size()));
}

TEST_F(JobsTest, PreUpdateRecordsVersionOnlyWhenStored) {
  std::string n = startNonce(JobKind::backup(Kind::preUpdate));
  // The version stays unrecorded after a failure, and dueKind asks for a pre-update backup as long
  // as the recorded version differs. The page's code "quota" is logged in capitals.
  EXPECT_EQ(jobs->done(n, result(false, false, "quota")), std::nullopt);
  EXPECT_EQ(marks, 0);
  EXPECT_TRUE(alerts.empty());  // silent even when the page fails
  EXPECT_EQ(qa.back(), "snapshot backup-failed pre-update QUOTA");
  n = startNonce(JobKind::backup(Kind::preUpdate));
  EXPECT_EQ(jobs->put(n, "target", snap), std::nullopt);
  EXPECT_EQ(marks, 1);
  EXPECT_TRUE(alerts.empty());
}

TEST_F(JobsTest, FailedWriteIsReportedAndKeepsNoExport) {
  // Makes the store's write fail at the sync as on a full disk, without needing one.
  store->calls.fsync = [](int) {
    errno = ENOSPC;
    return -1;
  };
  std::string n = startNonce(JobKind::backup(Kind::manual, root / "out.json"));
  EXPECT_EQ(jobs->put(n, "target", snap), "保存できませんでした");
  EXPECT_FALSE(jobs->job());
  // The export comes after the stored copy, so a failed write must not reach the export hook.
  EXPECT_TRUE(exports.empty());
  EXPECT_EQ(qa.back(), "snapshot write-failed manual");
  EXPECT_EQ(
      alerts,
      (std::vector<Alert>{{"バックアップ", "バックアップを保存できませんでした。空き容量を確認してください。", true}}));
}

TEST_F(JobsTest, ExportOutcomes) {
  for (bool ok : {true, false}) {
    alerts.clear();
    exportOk = ok;
    std::string n = startNonce(JobKind::backup(Kind::manual, root / "out.json"));
    EXPECT_EQ(jobs->put(n, "target", snap), std::nullopt);  // no error even when the export fails
    ASSERT_EQ(alerts.size(), 1u);
    // The failed export changes the alert's text and makes it a warning, though put itself reports
    // success because the copy is in the store.
    EXPECT_EQ(alerts[0], (Alert{"バックアップを書き出す",
                                ok ? "書き出しました。" : "書き出せませんでした。保存先を確認してください。", !ok}));
  }
  EXPECT_EQ(store->list().size(), 2u);  // the manual copy is stored either way
}

TEST_F(JobsTest, RestoreOrderSafetyCopyThenTakeThenDone) {
  std::string n = startNonce(JobKind::restore(snap));
  EXPECT_EQ(jobs->take(n).error, "戻す前の控えがありません");
  EXPECT_EQ(jobs->put(n, "target", snap), "この作業は受け付けていません");
  EXPECT_EQ(jobs->put(n, "pre", snap), std::nullopt);
  // A second safety copy is refused, but the job goes on and the list still holds one file.
  EXPECT_EQ(jobs->put(n, "pre", snap), "控えは保存済みです");
  ASSERT_EQ(store->list().size(), 1u);
  EXPECT_EQ(store->list()[0].kind, Kind::preRestore);
  // take does not use the snapshot up: the page may fetch it twice and gets the same text.
  for (int i = 0; i < 2; ++i) {
    auto t = jobs->take(n);
    ASSERT_TRUE(t.body);
    EXPECT_EQ(t.body->view()->text(), snap);
  }
  // With ok set, the error code has no effect on the alert; it appears in the log line alone, in
  // capitals.
  EXPECT_EQ(jobs->done(n, result(true, false, "ignored")), std::nullopt);
  EXPECT_FALSE(jobs->job());
  EXPECT_EQ(alerts, (std::vector<Alert>{{"バックアップから戻す", "バックアップの時点へ戻しました。", false}}));
  EXPECT_EQ(qa.back(), "snapshot result ok=true rolledBack=false error=IGNORED mismatch=0");
}

// The record of a restore under way spans exactly the time in which the page
// may be changing its storage: from the stored safety copy to the reported end.
TEST_F(JobsTest, ARestoreIsOnRecordFromItsSafetyCopyToItsEnd) {
  using Lines = std::vector<std::string>;
  for (JobKind k : {JobKind::restore(snap), JobKind::transfer(snap)}) {
    underway.clear();
    clock += 1000;
    std::string n = startNonce(k);
    EXPECT_EQ(jobs->put(n, "pre", snap), std::nullopt);
    // The safety copy is filed by operation: a restore writes a pre-restore file, a transfer a
    // pre-import file.
    const std::string copy = store->newest(k.what == JobKind::Op::restore ? Kind::preRestore : Kind::preImport)->name;
    ASSERT_EQ(underway, Lines{"+" + copy});
    jobs->take(n);
    EXPECT_EQ(underway.size(), 1u) << "handing the snapshot over is no end";
    EXPECT_EQ(jobs->done(n, result(false, false, "CORRUPT")), std::nullopt);
    EXPECT_EQ(underway, (Lines{"+" + copy, "-"}));
  }
  // Ends before any safety copy was stored leave nothing to record.
  underway.clear();
  std::string n = startNonce(JobKind::restore(snap));
  // The page gives up before sending its safety copy, so there is no "+" and there must be no "-"
  // either.
  jobs->done(n, result(false, true, "IDB_BLOCKED"));
  n = startNonce(JobKind::restore(snap));
  // With rename failing, the safety copy is not stored and the job ends without a mark. The normal
  // calls are put back before the next job.
  store->calls.rename = [](const char*, const char*) {
    errno = EIO;
    return -1;
  };
  jobs->put(n, "pre", snap);
  store->calls = FileCalls::system();
  n = startNonce(JobKind::backup(Kind::manual));
  jobs->put(n, "target", snap);
  EXPECT_EQ(underway, Lines{});
  // A job dropped after its safety copy ends the record too.
  n = startNonce(JobKind::restore(snap));
  jobs->put(n, "pre", snap);
  jobs->discard();
  EXPECT_EQ(underway.back(), "-");
  // One that lapses stays on record: the page may have stopped half way.
  underway.clear();
  n = startNonce(JobKind::restore(snap));
  jobs->put(n, "pre", snap);
  // One second past the limit of 600 s, so done is refused and writes no "-". Starting the next
  // job does not add one either.
  clock += 601 * 1000;
  EXPECT_EQ(jobs->done(n, result(true, false)), "この作業は受け付けていません");
  startNonce(JobKind::backup(Kind::automatic));
  EXPECT_EQ(underway.size(), 1u);
}

TEST_F(JobsTest, OutcomeTexts) {
  struct Row {
    JobKind kind;
    Result res;
    Alert expect;
  };
  // The title follows the operation, the reason follows the error code in either case of letters,
  // and an unknown code gives the general sentence. The closing sentence depends on whether the
  // page rolled back. The last row shows that done means failure for a backup even with ok set,
  // because its success comes through put.
  const Row rows[] = {
      {JobKind::transfer(snap),
       result(true, false),
       {"移行", "読み込みました。ログインがまだならマイページからログインしてください。", false}},
      {JobKind::restore(snap),
       result(false, true, "quota"),
       {"バックアップから戻す",
        "保存容量が足りません。不要なファイルを整理してから、もう一度お試しください。 記録は実行前の状態のままです。",
        true}},
      {JobKind::restore(snap),
       result(false, true, "a b/c"),
       {"バックアップから戻す", "処理を完了できませんでした。 記録は実行前の状態のままです。", true}},
      {JobKind::transfer(snap),
       result(false, false, "CORRUPT"),
       {"移行",
        "途中で止まり、元の状態へ戻しきれませんでした。「データ」→「バックアップから戻す」で「控え」を選んで戻してくだ"
        "さい。",
        true}},
      {JobKind::backup(Kind::manual),
       result(true, true, "IDB_BLOCKED"),
       {"バックアップ",
        "バックアップを作れませんでした。別の画面が保存領域を使っています。ほかの窓を閉じてからお試しください。",
        true}},
  };
  for (const auto& r : rows) {
    alerts.clear();
    std::string n = startNonce(r.kind);
    EXPECT_EQ(jobs->done(n, r.res), std::nullopt);
    EXPECT_EQ(alerts, std::vector<Alert>{r.expect});
  }
}

TEST_F(JobsTest, SafetyCopyThatCannotBeStoredStopsTheJob) {
  std::string n = startNonce(JobKind::transfer(snap));
  // The copy fails at the rename, so no finished file appears in the store.
  store->calls.rename = [](const char*, const char*) {
    errno = EIO;
    return -1;
  };
  EXPECT_EQ(jobs->put(n, "pre", snap), "控えを保存できませんでした");
  EXPECT_FALSE(jobs->job());
  // The job is over, so the page cannot get the snapshot and has nothing to apply without a stored
  // safety copy.
  EXPECT_EQ(jobs->take(n).error, "この作業は受け付けていません");
  EXPECT_EQ(alerts,
            (std::vector<Alert>{
                {"データを戻す", "戻す前の控えを保存できないため中止しました。空き容量を確認してください。", true}}));
}

// Restoring the oldest safety copy: the new one must not prune it away while
// the page may still fail and roll back.
TEST_F(JobsTest, RestoringTheOldestSafetyCopyKeepsItUntilTheJobEnds) {
  std::vector<std::string> names;
  // Five copies one millisecond apart, from 5000 to 4996 ms before the clock, so the first name is
  // the oldest and the first in line for pruning.
  for (int k = 0; k < 5; ++k) names.push_back(store->write(snap, Kind::preRestore, clock - 5000 + k).name);
  // The second argument names the file being restored, which pruning has to spare during this job.
  std::string n = startNonce(JobKind::restore(snap, names.front()));
  EXPECT_EQ(jobs->put(n, "pre", snap), std::nullopt);
  EXPECT_EQ(store->read(names.front()), snap);
  // Five old copies and the new one: nothing was pruned, although the limit for this kind is five.
  EXPECT_EQ(store->list().size(), 6u);
  jobs->done(n, result(true, false));
  // Without a file to protect, the next safety copy prunes back to five.
  n = startNonce(JobKind::restore(snap));
  // This copy would be the seventh. Nothing is protected now, so the two oldest go, the restored
  // file among them.
  EXPECT_EQ(jobs->put(n, "pre", snap), std::nullopt);
  EXPECT_EQ(store->list().size(), 5u);
  EXPECT_FALSE(store->read(names.front()));
}

TEST_F(JobsTest, BadSafetyCopyEndsARestore) {
  std::string n = startNonce(JobKind::restore(snap));
  // The safety copy passes the same origin check as a target. A page showing another site must not
  // supply the state to return to.
  EXPECT_EQ(jobs->put(n, "pre", otherSnap), "ORIGIN");
  EXPECT_FALSE(jobs->job());
  EXPECT_TRUE(store->list().empty());
}

TEST_F(JobsTest, PageHookThatCannotBeCalledEndsTheJobAtOnce) {
  std::string n = startNonce(JobKind::restore(snap));
  // A report under another nonce is ignored, so a late failure from an earlier page call cannot
  // end the current job.
  jobs->hookFailed("other", "stale");
  EXPECT_TRUE(jobs->job());
  jobs->hookFailed(n, "ReferenceError");
  EXPECT_FALSE(jobs->job());
  EXPECT_EQ(qa.back(), "snapshot-eval-error ReferenceError");
  // The page's code did not run, so the user is told that the records are unchanged, as after a
  // complete rollback.
  EXPECT_EQ(alerts, (std::vector<Alert>{{"バックアップから戻す",
                                         "処理を完了できませんでした。 記録は実行前の状態のままです。", true}}));
  EXPECT_EQ(jobs->start(JobKind::backup(Kind::automatic)), std::nullopt);  // not busy any more
  alerts.clear();
  // An automatic backup stays silent for this kind of failure too.
  jobs->hookFailed(jobs->job()->nonce, "x");
  EXPECT_TRUE(alerts.empty());
}

TEST_F(JobsTest, ClockSetBackKeepsTheJobLive) {
  std::string n = startNonce(JobKind::backup(Kind::manual));
  // The job now seems to have started an hour in the future. A negative age must not count as
  // lapsed, so the snapshot is still accepted.
  clock -= 3600000;
  EXPECT_EQ(jobs->put(n, "target", snap), std::nullopt);
}

}  // namespace
}  // namespace qvn::Backup
