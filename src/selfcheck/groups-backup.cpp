/*
 * Checks the backup rules from tables, then writes real files to see which ones survive pruning,
 * name clashes and failed writes. The table groups need no folder, but the generations group
 * builds its stores below run.folder, which must be set first. Its timestamps count up from a
 * fixed base instead of the clock, so the order of the copies is known. Later steps there reuse
 * names and files from earlier ones, so their order matters.
 */
#include "selfcheck/groups-backup.h"

#include <charconv>
#include <fstream>

#include "core/backup/backup-file.h"
#include "core/backup/backup-store.h"
#include "core/backup/job-outcome.h"
#include "core/backup/snapshot-check.h"
#include "core/backup/snapshot-jobs.h"
#include "core/rules/constants.h"

namespace qvn::SelfTest {
namespace {

using Backup::Kind;

// 2026-10-06 01:00:00 UTC.
constexpr std::int64_t baseMs = 1791248400LL * 1000;

// Both values go in unescaped, so they must not contain quotes or backslashes.
std::string body(const std::string& format, const std::string& origin) {
  return "{\"format\":\"" + format + "\",\"origin\":\"" + origin + "\",\"localStorage\":{},\"indexedDB\":[]}";
}

// to_chars writes 600.0 as "600"; the suffix restores "600.0", while 599.9 already has a point and
// stays as it is.
std::string doubleText(double v) {
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  std::string s(buf, end);
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

}  // namespace

void groupBackupName(Run& run) {
  // Each refused name departs from a valid one in a single respect or two: a temporary suffix, a
  // leading path or dot, an unknown kind, a short stamp, or X where T belongs.
  const std::pair<const char*, const char*> rows[] = {
      {"qvn-auto-20261006T012233123Z.json", "auto"},
      {"qvn-pre-update-20261006T012233123Z.json", "pre-update"},
      {"qvn-pre-restore-20261006T012233123Z.json", "pre-restore"},
      {"qvn-pre-import-20261006T012233123Z.json", "pre-import"},
      {"qvn-manual-20261006T012233123Z.json", "manual"},
      {"qvn-auto-20261006T012233123Z.json.tmp", "nil"},
      {"../qvn-auto-20261006T012233123Z.json", "nil"},
      {"qvn-evil-20261006T012233123Z.json", "nil"},
      {"qvn-auto-2026.json", "nil"},
      {".qvn-auto-20261006T012233123Z.json.tmp", "nil"},
      {"qvn-auto-20261006X012233123Z.json", "nil"},
  };
  for (const auto& [name, expect] : rows) {
    auto parts = Backup::parseName(name);
    run.check("backup_name", name, expect, parts ? Backup::slug(parts->kind) : "nil");
  }
}

void groupBackupValidate(Run& run) {
  const std::string origin = Rules::prodOrigin;
  // The last text is one byte over the limit and, being only spaces, is not JSON either. Expecting
  // TOO_LARGE therefore means the size has to be judged before the format.
  const std::tuple<const char*, std::string, const char*> rows[] = {
      {"ok", body(Backup::format, origin), "ok"},
      {"other origin", body(Backup::format, "http://127.0.0.1:4173"), "ORIGIN"},
      {"old format", body("quorvani-backup/1", origin), "FORMAT"},
      {"not json", "{not json", "FORMAT"},
      {"array", "[]", "FORMAT"},
      {"too large", std::string(Backup::maxBytes + 1, ' '), "TOO_LARGE"},
  };
  for (const auto& [input, text, expect] : rows) {
    auto code = Backup::validate(text, origin);
    run.check("backup_validate", input, expect, code ? *code : "ok");
  }
}

void groupRestoreLabel(Run& run) {
  const std::string name = "qvn-auto-20261006T012233123Z.json";
  const std::string stamp = "20261006T012233123Z";
  // Sizes round up to whole kilobytes: 2049 bytes give 3KB, 1024 give 1KB and 0 stays 0KB. The
  // stamp is UTC, so 01:22 becomes 10:22 in Tokyo. A stamp that cannot be read still yields a
  // label, with the date marked unknown.
  const std::tuple<const char*, Backup::Info, const char*, const char*> rows[] = {
      {"UTC 2049B", {name, Kind::automatic, stamp, 2049}, "UTC", "10/06 01:22（自動・3KB）"},
      {"Tokyo", {name, Kind::automatic, stamp, 2049}, "Asia/Tokyo", "10/06 10:22（自動・3KB）"},
      {"1024B pre-restore", {name, Kind::preRestore, stamp, 1024}, "UTC", "10/06 01:22（戻す前の控え・1KB）"},
      {"0B manual", {name, Kind::manual, stamp, 0}, "UTC", "10/06 01:22（手動・0KB）"},
      {"bad stamp", {name, Kind::manual, "bad", 0}, "", "日時不明（手動・0KB）"},
  };
  for (const auto& [input, info, zone, expect] : rows) run.check("restore_label", input, expect, info.label(zone));
}

void groupBackupKeep(Run& run) {
  const std::pair<const char*, int> rows[] = {
      {"auto", 7}, {"pre-update", 3}, {"pre-restore", 5}, {"pre-import", 5}, {"manual", 10}};
  for (const auto& [slugText, count] : rows) {
    auto kind = Backup::kindFromSlug(slugText);
    run.check("backup_keep", slugText, std::to_string(count), kind ? std::to_string(Backup::keep(*kind)) : "nil");
  }
}

void groupJobTTL(Run& run) {
  // The limit is exclusive: 599.9 seconds is still live, exactly 600 is not.
  const std::pair<double, bool> rows[] = {{0.0, true}, {599.9, true}, {600.0, false}, {601.0, false}, {86400.0, false}};
  for (const auto& [elapsed, expect] : rows)
    run.check("job_ttl", "elapsed " + doubleText(elapsed) + "s", tf(expect), tf(Backup::isLive(elapsed)));
}

void groupJobMessage(Run& run) {
  const std::pair<const char*, const char*> rows[] = {
      {"QUOTA", "保存容量が足りません。不要なファイルを整理してから、もう一度お試しください。"},
      {"ORIGIN", "別のサイト（または検証用）のデータのため使えません。"},
      {"SECRET", "クオルバニ問題集の移行ファイルではありません。"},
      {"NONE", "処理を完了できませんでした。"},
  };
  for (const auto& [code, expect] : rows) run.check("job_message", code, expect, Backup::jobMessage(code));
}

void groupGenerations(Run& run) {
  const std::string g = "generations";
  const std::string text = body(Backup::format, Rules::prodOrigin);
  Backup::Store a(run.folder / "backups");

  std::vector<std::string> autoNames;
  // Turns a refused write into an empty result so that the group can go on. Only WriteError is
  // absorbed; other exceptions leave the group.
  auto put = [](Backup::Store& s, std::string_view t, Kind k, std::int64_t at) -> std::optional<std::string> {
    try {
      return s.write(t, k, at).name;
    } catch (const Backup::WriteError&) {
      return std::nullopt;
    }
  };
  // Nine copies an hour apart against a limit of seven, so the two oldest must go. Names are
  // collected in time order, which lets the checks below use front as the oldest and back as the
  // newest.
  for (int k = 0; k < 9; ++k)
    if (auto n = put(a, text, Kind::automatic, baseMs + k * 3600000LL)) autoNames.push_back(*n);
  // The kinds overlap in time on purpose of the count: each has its own limit, so twelve manual
  // copies shrink to ten without pushing out automatic ones. The single pre-import copy must stay.
  for (int k = 0; k < 12; ++k) put(a, text, Kind::manual, baseMs + k * 60000LL);
  for (int k = 0; k < 5; ++k) put(a, text, Kind::preUpdate, baseMs + k * 60000LL);
  for (int k = 0; k < 7; ++k) put(a, text, Kind::preRestore, baseMs + k * 60000LL);
  put(a, text, Kind::preImport, baseMs);
  const auto listing = a.list();

  const std::pair<Kind, int> counts[] = {
      {Kind::automatic, 7}, {Kind::manual, 10}, {Kind::preUpdate, 3}, {Kind::preRestore, 5}, {Kind::preImport, 1}};
  for (const auto& [kind, count] : counts) {
    int n = 0;
    for (const auto& e : listing) n += e.kind == kind;
    run.check(g, Backup::slug(kind), std::to_string(count), std::to_string(n));
  }

  auto newest = a.newest(Kind::automatic);
  // If no automatic copy was written, the expectation becomes "?", which neither a file name nor
  // "nil" equals, so the check fails instead of passing by accident.
  run.check(g, "newest auto kept", autoNames.empty() ? "?" : autoNames.back(), newest ? newest->name : "nil");
  run.check(g, "oldest auto pruned", "nil", autoNames.empty() ? "nil" : orNil(a.read(autoNames.front())));
  auto newestText = autoNames.empty() ? std::nullopt : a.read(autoNames.back());
  run.check(g, "read newest", "true", tf(newestText && newestText->find(Backup::format) != std::string::npos));
  run.check(g, "path trick refused", "nil", orNil(a.read("../../etc/passwd")));
  run.check(g, "file 600", "600", autoNames.empty() ? "?" : mode(a.dir() / autoNames.back()));
  run.check(g, "dir 700", "700", mode(a.dir()));

  Backup::Store b(run.folder / "same");
  auto i1 = put(b, "x", Kind::manual, baseMs);
  auto i2 = put(b, "y", Kind::manual, baseMs);
  // Two writes at the same instant must get different names and both stay listed. Equal names or a
  // failed write give "0".
  run.check(g, "same millisecond", "2", i1 && i2 && *i1 != *i2 ? std::to_string(b.list().size()) : "0");

  // Stands for the remains of an interrupted write. The inner scope closes the stream, so the file
  // exists before the next write, which has to clear it away.
  const auto stale = b.dir() / ".qvn-manual-x.json.tmp";
  { std::ofstream touch(stale); }
  put(b, "z", Kind::manual, baseMs + 5000);
  std::error_code ec;
  run.check(g, "stale tmp removed", "false", tf(std::filesystem::exists(stale, ec)));

  // The parent of this store's folder is the regular file written first above, so the folder
  // cannot be created. Unlike a permission change, this also stops a process running as root.
  Backup::Store c(b.dir() / (i1 ? *i1 : std::string("x")) / "sub");
  run.check(g, "blocked write fails", "true", tf(!put(c, "w", Kind::manual, baseMs)));
  // The file that served as the obstacle must still be readable after the failed write.
  run.check(g, "old kept after failure", "true", tf(i1 && b.read(*i1).has_value()));
}

}  // namespace qvn::SelfTest
