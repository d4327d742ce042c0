/*
 * Runs at most one job at a time with the page, held in job_ and matched by its nonce. start
 * records the job and calls the page. A backup comes back through put, which stores it and ends
 * the job; a restore or transfer first puts a safety copy, which opens take, and finishes with
 * done. A job past its lifetime counts as absent, though its record stays until it is replaced or
 * reset.
 */
#include "core/backup/snapshot-jobs.h"

#include <algorithm>
#include <cstdio>

#include "core/backup/job-outcome.h"
#include "core/backup/snapshot-check.h"
#include "core/signin/auth-trace.h"

namespace qvn::Backup {
namespace {

const char* const notAccepted = "この作業は受け付けていません";

// Changes ASCII letters only, so the result does not depend on the locale.
std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

std::string restoreTitle(const JobKind& k) { return k.what == JobKind::Op::transfer ? "移行" : "バックアップから戻す"; }

// Null when the text could not be written or sealed. The job is still built with that null body,
// and take later refuses it.
std::shared_ptr<const SealedText::File> sealedOf(std::string_view text) {
  SealedText::Writer w;
  return w.append(text) ? w.sealFile() : nullptr;
}

}  // namespace

JobKind JobKind::backup(Kind kind, std::optional<std::filesystem::path> exportTo) {
  JobKind k;
  k.what = Op::backup;
  k.kind = kind;
  k.exportTo = std::move(exportTo);
  return k;
}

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

// A restore or transfer always counts as the user's; a backup does when it is manual or has an
// export target.
bool JobKind::isInteractive() const {
  if (what != Op::backup) return true;
  return kind == Kind::manual || exportTo.has_value();
}

bool isLive(double elapsedSeconds) { return elapsedSeconds < jobTTL; }

bool Job::isLive(std::int64_t nowMs) const { return Backup::isLive(static_cast<double>(nowMs - started) / 1000.0); }

SnapshotJobs::SnapshotJobs(Store& store, JobHooks hooks) : store_(store), hooks_(std::move(hooks)) {}

// The pointer leads into job_, so it must not be used after job_ is reset or replaced.
Job* SnapshotJobs::liveJob(const std::string& nonce) {
  if (!job_ || job_->nonce != nonce || !job_->isLive(hooks_.now())) return nullptr;
  return &*job_;
}

const Job* SnapshotJobs::liveJob(const std::string& nonce) const {
  return const_cast<SnapshotJobs*>(this)->liveJob(nonce);
}

std::optional<std::string> SnapshotJobs::start(JobKind kind) {
  if (!hooks_.siteOrigin()) return "サイトの画面を開いてからお試しください（圏外の案内画面では使えません）";
  // A lapsed job does not block a new one: it is overwritten, and calls with its old nonce are
  // then refused.
  if (job_ && job_->isLive(hooks_.now())) return "別のデータ処理を実行中です";
  const std::string op = kind.op();
  job_ = Job{hooks_.newNonce(), std::move(kind), hooks_.now(), false};
  // A copy, because callPage can lead to hookFailed, which resets job_ and would destroy a nonce
  // still passed by reference. For the same reason job_ is filled before the call.
  const std::string nonce = job_->nonce;
  hooks_.qa("snapshot-job " + op);
  hooks_.callPage(op, nonce);
  return std::nullopt;
}

void SnapshotJobs::hookFailed(const std::string& nonce, const std::string& description) {
  hooks_.qa("snapshot-eval-error " + description);
  // A late report for an earlier job is logged but must not end the one running now.
  if (!job_ || job_->nonce != nonce) return;
  Job job = std::move(*job_);
  job_.reset();
  if (!job.kind.isInteractive()) return;
  // "NONE" has no row in the message table, so this gives the general failure sentence.
  const std::string reason = jobMessage("NONE");
  if (job.kind.what == JobKind::Op::backup)
    hooks_.alert("バックアップ", "バックアップを作れませんでした。" + reason, true);
  else hooks_.alert(restoreTitle(job.kind), reason + " 記録は実行前の状態のままです。", true);
}

std::optional<std::string> SnapshotJobs::put(const std::string& nonce, const std::string& role, std::string_view body) {
  auto origin = hooks_.siteOrigin();
  if (!origin) return "この画面では使えません";
  Job* job = liveJob(nonce);
  if (!job) return notAccepted;
  // A snapshot that fails the check ends the job, whereas a wrong role further down leaves it live
  // for another put.
  if (auto code = validate(body, *origin)) {
    // Read before the reset, which destroys what job points to.
    const bool interactive = job->kind.isInteractive();
    job_.reset();
    hooks_.qa("snapshot refused " + *code);
    if (interactive) hooks_.alert("バックアップ", jobMessage(*code), true);
    return code;
  }
  if (job->kind.what == JobKind::Op::backup) {
    if (role != "target") return notAccepted;
    // The job ends before the write, so a second put with this nonce is refused whether or not the
    // store succeeds.
    Job ended = std::move(*job);
    job_.reset();
    return putTarget(std::move(ended), body);
  }
  if (role != "pre") return notAccepted;
  if (job->preSaved) return "控えは保存済みです";
  return putSafetyCopy(*job, body);
}

std::optional<std::string> SnapshotJobs::putTarget(Job job, std::string_view body) {
  const Kind kind = job.kind.kind;
  const bool interactive = job.kind.isInteractive();
  Info info;
  try {
    info = store_.write(body, kind, hooks_.now());
  } catch (const WriteError&) {
    hooks_.qa("snapshot write-failed " + slug(kind));
    std::fputs("[qvn] バックアップを保存できませんでした\n", stderr);
    if (interactive)
      hooks_.alert("バックアップ", "バックアップを保存できませんでした。空き容量を確認してください。", true);
    return "保存できませんでした";
  }
  hooks_.qa("snapshot saved " + slug(kind) + " " + std::to_string(info.bytes));
  hooks_.refreshMenus();
  // Marked only once the file is stored, so a failed write leaves the mark unset.
  if (kind == Kind::preUpdate) hooks_.markShellVersion();
  if (!job.kind.exportTo) {
    if (kind == Kind::manual) hooks_.alert("バックアップ", "バックアップを保存しました。", false);
    return std::nullopt;
  }
  // The stored backup stays even when the export fails, so the page still gets none and only the
  // alert tells of it.
  if (hooks_.writeExport(*job.kind.exportTo, body)) hooks_.alert("バックアップを書き出す", "書き出しました。", false);
  else hooks_.alert("バックアップを書き出す", "書き出せませんでした。保存先を確認してください。", true);
  return std::nullopt;
}

std::optional<std::string> SnapshotJobs::putSafetyCopy(Job& job, std::string_view body) {
  const Kind kind = job.kind.what == JobKind::Op::restore ? Kind::preRestore : Kind::preImport;
  Info info;
  try {
    std::vector<std::string> keepToo;
    if (!job.kind.source.empty()) keepToo.push_back(job.kind.source);
    info = store_.write(body, kind, hooks_.now(), keepToo);
  } catch (const WriteError&) {
    // This destroys the object job refers to, so nothing below may use it.
    job_.reset();
    std::fputs("[qvn] バックアップを保存できませんでした\n", stderr);
    hooks_.alert("データを戻す", "戻す前の控えを保存できないため中止しました。空き容量を確認してください。", true);
    return "控えを保存できませんでした";
  }
  // Opens take and blocks a second safety copy. It is set only after the write has succeeded, so
  // the page cannot fetch the snapshot before there is a copy to go back to.
  job.preSaved = true;
  if (hooks_.applying) hooks_.applying(info.name);
  hooks_.qa("snapshot saved " + slug(kind) + " " + std::to_string(info.bytes));
  return std::nullopt;
}

void SnapshotJobs::discard() {
  // Read before the reset; applyEnded is called only for a job that had reached applying.
  const bool applying = job_ && job_->preSaved;
  job_.reset();
  if (applying && hooks_.applyEnded) hooks_.applyEnded();
}

SnapshotJobs::Take SnapshotJobs::take(const std::string& nonce) const {
  const Job* job = liveJob(nonce);
  if (!job) return {nullptr, notAccepted};
  if (!job->preSaved || !job->kind.body) return {nullptr, "戻す前の控えがありません"};
  // The job keeps its share of the file and stays live, so take may be repeated until done.
  return {job->kind.body, std::nullopt};
}

std::optional<std::string> SnapshotJobs::done(const std::string& nonce, const Result& result) {
  Job* live = liveJob(nonce);
  if (!live) return notAccepted;
  Job job = std::move(*live);
  job_.reset();
  hooks_.refreshMenus();
  const std::string code = pageCode(result.error);
  // A put that stores the backup has already ended its job, so one still live here counts as
  // failed, whatever result.ok says.
  if (job.kind.what == JobKind::Op::backup) {
    hooks_.qa("snapshot backup-failed " + slug(job.kind.kind) + " " + code);
    if (job.kind.isInteractive())
      hooks_.alert("バックアップ", "バックアップを作れませんでした。" + jobMessage(code), true);
    return std::nullopt;
  }
  if (job.preSaved && hooks_.applyEnded) hooks_.applyEnded();
  // The mismatch count is capped for the log: 35 entries are written as 20.
  hooks_.qa(std::string("snapshot result ok=") + (result.ok ? "true" : "false") +
            " rolledBack=" + (result.rolledBack ? "true" : "false") + " error=" + code +
            " mismatch=" + std::to_string(std::min<std::size_t>(result.mismatch.size(), 20)));
  std::string text;
  // ok is looked at first, then rolledBack. With neither, the storage may be half changed, so the
  // text sends the user to the safety copy.
  if (result.ok)
    text = job.kind.what == JobKind::Op::transfer
               ? "読み込みました。ログインがまだならマイページからログインしてください。"
               : "バックアップの時点へ戻しました。";
  else if (result.rolledBack) text = jobMessage(code) + " 記録は実行前の状態のままです。";
  else
    text =
        "途中で止まり、元の状態へ戻しきれませんでした。「データ」→「バックアップから戻す」で「控え」を選んで戻してくだ"
        "さい。";
  hooks_.alert(restoreTitle(job.kind), text, !result.ok);
  return std::nullopt;
}

// Upper case lets the word match the keys of jobMessage.
std::string pageCode(const std::optional<std::string>& error) {
  // Free text never reaches a log or an alert: only a short safe word does.
  return error ? upper(AuthTrace::sanitize(*error)) : "NONE";
}

}  // namespace qvn::Backup
