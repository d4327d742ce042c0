#include "autotest/auto-groups-backup.h"

#include <fstream>
#include <set>

#include "base/config.h"
#include "base/files.h"
#include "desktop/backup/data-service.h"
#include "core/backup/snapshot-check.h"
#include "desktop/presence/resident.h"
#include "core/rules/constants.h"
#include "desktop/dialogs/alert-record.h"
#include "core/settings/settings.h"
#include "autotest/runner/auto-helpers.h"
#include "desktop/shell/shell.h"

namespace qvn::AutoTest {
namespace {

using Backup::Kind;
using nlohmann::json;
namespace fs = std::filesystem;

std::string header(const std::string& origin) {
  return std::string("{\"format\":\"") + Backup::format + "\",\"origin\":\"" + origin + "\"}";
}

bool noJob(DataService& data) { return !data.job().has_value(); }

bool listed(DataService& data, Kind kind) {
  for (const auto& e : data.store().list())
    if (e.kind == kind) return true;
  return false;
}

const std::vector<std::string>& log() { return AlertRecord::lines(); }

bool logHas(std::size_t from, const std::string& part) {
  const auto& l = log();
  for (std::size_t i = from; i < l.size(); ++i)
    if (l[i].find(part) != std::string::npos) return true;
  return false;
}

void writeWhole(const fs::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
}

std::string readWhole(const fs::path& file) { return Files::readAll(file).value_or(""); }

const char* const idbRead = R"(
return await new Promise((resolve) => {
  const req = indexedDB.open('qa-db');
  req.onerror = () => resolve('(open-error)');
  req.onsuccess = () => {
    const db = req.result;
    try {
      const get = db.transaction('s', 'readonly').objectStore('s').getAll();
      get.onsuccess = () => {
        db.close();
        resolve(JSON.stringify(get.result.map((r) => r.id + ':' + r.v).sort()));
      };
      get.onerror = () => resolve('(read-error)');
    } catch (e) {
      resolve('(read-error)');
    }
  };
});)";

const char* const forged = R"(
const h = window.webkit.messageHandlers.qvn;
const z = '0'.repeat(32);
const rejects = (p) => p.then(() => false, () => true);
return {
  put: await rejects(h.postMessage({cmd: 'snapshot_put', args: {nonce: z, role: 'target', body: '{}'}})),
  take: await rejects(h.postMessage({cmd: 'snapshot_take', args: {nonce: z}})),
  done: await rejects(h.postMessage({cmd: 'snapshot_done', args: {nonce: z, result: {ok: true, rolledBack: false}}})),
  noargs: await rejects(h.postMessage({cmd: 'snapshot_put', args: {}}))
};)";

std::string homeless(std::string path) {
  const char* home = g_get_home_dir();
  if (!home || !*home) return path;
  const std::string h = home;
  for (std::size_t at = 0; (at = path.find(h, at)) != std::string::npos; at += 1) path.replace(at, h.size(), "~");
  return path;
}

}  // namespace

Task<> storageBackups(Run& run) {
  Shell& shell = run.shell;
  DataService& data = run.parts.data();

  // 1. The pre-update backup that the page-loaded signal set going.
  run.check("h_auto_preupdate_backup",
            co_await until(25, [&] { return noJob(data) && listed(data, Kind::preUpdate); }));
  run.check("h_version_marked_after_save",
            Settings::load(Config::dataDir() / "settings.json").lastShellVersion == Config::version);
  co_await settle();

  // 2. Seed.
  co_await js(
      shell,
      "localStorage.setItem('qa-k1', 'value-A'); localStorage.setItem('sb-qa-secret', 'sopy-lau-mv-ajcio'); return 1");
  bool seeded = co_await idbWrite(shell, "[{ id: 1, v: 'idb-A' }]");
  run.check("h_seed_ok", seeded && co_await lsGet(shell, "qa-k1") == "value-A");

  // 3. Manual backup.
  std::set<std::string> before;
  for (const auto& e : data.store().list())
    if (e.kind == Kind::manual) before.insert(e.name);
  data.backupNow();
  auto fresh = [&]() -> std::optional<Backup::Info> {
    for (const auto& e : data.store().list())
      if (e.kind == Kind::manual && !before.count(e.name)) return e;
    return std::nullopt;
  };
  run.check("h_manual_backup_saved", co_await until(15, [&] { return noJob(data) && fresh().has_value(); }));
  auto made = fresh();
  std::string text = made ? data.store().read(made->name).value_or("") : "";
  const std::string formatMember = std::string("\"format\":\"") + Backup::format + "\"";
  run.check("h_backup_contents", text.find("value-A") != std::string::npos && text.find("idb-A") != std::string::npos &&
                                     text.find(formatMember) != std::string::npos);
  run.check("h_backup_excludes_secrets",
            text.find("sopy-lau-mv-ajcio") == std::string::npos && text.find("sb-qa-secret") == std::string::npos);
  run.check("h_backup_file_600_dir_700",
            made && perm(data.store().dir() / made->name) == 0600 && perm(data.store().dir()) == 0700);
  run.note("backup_dir", homeless(data.store().dir().string()));
  json files = json::array();
  for (const auto& e : data.store().list()) files.push_back(Backup::slug(e.kind) + " " + std::to_string(e.bytes) + "B");
  run.note("backup_files", files);
  co_await settle();

  // 4. Change.
  co_await js(shell, "localStorage.setItem('qa-k1', 'changed'); localStorage.setItem('qa-k2', 'extra'); return 1");
  co_await idbWrite(shell, "[{ id: 1, v: 'idb-B' }, { id: 2, v: 'idb-extra' }]");
  std::string k1 = co_await lsGet(shell, "qa-k1");
  auto idb = co_await js(shell, idbRead);
  run.check("h_values_changed",
            k1 == "changed" && idb && idb->is_string() && idb->get<std::string>() == "[\"1:idb-B\",\"2:idb-extra\"]");

  // 5. Restore through the confirmation.
  std::size_t n = log().size();
  if (made) data.askRestore(made->name);
  run.check("h_restore_job_finished", co_await until(25, [&] { return noJob(data) && log().size() > n + 1; }));
  co_await settle();
  k1 = co_await lsGet(shell, "qa-k1");
  std::string k2 = co_await lsGet(shell, "qa-k2");
  idb = co_await js(shell, idbRead);
  std::string login = co_await lsGet(shell, "sb-qa-secret");
  run.check("h_restore_localstorage_back", k1 == "value-A" && k2 == "(none)");
  run.check("h_restore_idb_back", idb && idb->is_string() && idb->get<std::string>() == "[\"1:idb-A\"]");
  run.check("h_restore_leaves_login_keys", login == "sopy-lau-mv-ajcio");
  run.check("h_pre_restore_copy_saved", listed(data, Kind::preRestore));
  bool asked = false;
  for (const auto& l : log()) asked = asked || l == "confirm バックアップから戻す";
  run.check("h_confirm_was_asked_and_result_shown", asked && logHas(0, "バックアップの時点へ戻しました"));
  auto reloaded = co_await js(shell, "return typeof window.QvnDesktop === 'object' && !!window.QvnStorageSnapshot");
  run.check("h_page_reloaded_with_bridge", reloaded && reloaded->is_boolean() && reloaded->get<bool>());

  // 6. Export.
  const fs::path exportFile = Config::dataDir() / "export-test.json";
  std::error_code ec;
  fs::remove(exportFile, ec);
  data.start(Backup::JobKind::backup(Kind::manual, exportFile));
  bool exported = co_await until(15, [&] { return noJob(data) && fs::exists(exportFile); });
  std::string exportedText = readWhole(exportFile);
  run.check("h_export_written_600", exported && perm(exportFile) == 0600 &&
                                        exportedText.find("value-A") != std::string::npos &&
                                        !Backup::validate(exportedText, shell.origin()));
  co_await settle();

  // 7. Import of the exported file.
  co_await js(shell, "localStorage.setItem('qa-k1', 'moved-away'); return 1");
  n = log().size();
  data.importFile(exportFile);
  bool imported = co_await until(25, [&] { return noJob(data) && log().size() > n + 1; });
  co_await settle();
  run.check("h_import_transfer_restores",
            imported && co_await lsGet(shell, "qa-k1") == "value-A" && listed(data, Kind::preImport));
  run.check("h_import_result_shown", logHas(0, "読み込みました"));

  // 8. Refused transfer files.
  const fs::path badOrigin = Config::dataDir() / "bad-origin.json";
  writeWhole(badOrigin, header(Rules::prodOrigin));
  n = log().size();
  data.importFile(badOrigin);
  run.check("h_import_refuses_other_origin", logHas(n, "別のサイト") && noJob(data));
  const fs::path badFormat = Config::dataDir() / "bad-format.json";
  writeWhole(badFormat, "hello");
  data.importFile(badFormat);
  run.check("h_import_refuses_bad_format",
            !log().empty() && log().back().find("移行ファイルではありません") != std::string::npos && noJob(data));

  // 9. Restore submenu.
  auto titles = run.parts.resident().statusItem().menuTitles();
  bool manualListed = false, preUpdateListed = false;
  json menu = json::array();
  for (const auto& t : titles) {
    if (t.starts_with("    ")) {
      menu.push_back(t);
      manualListed = manualListed || t.find("（手動・") != std::string::npos;
    }
    preUpdateListed = preUpdateListed || t.find("（更新後の初回・") != std::string::npos;
  }
  run.check("h_restore_menu_lists_backups", manualListed && preUpdateListed);
  run.note("restore_menu", menu);

  // 10. Forged page calls.
  auto out = co_await js(shell, forged);
  const json answers = out && out->is_object() ? *out : json::object();
  bool allRefused = true;
  for (const char* key : {"put", "take", "done", "noargs"}) {
    auto it = answers.find(key);
    allRefused = allRefused && it != answers.end() && it->is_boolean() && it->template get<bool>();
  }
  run.check("h_bridge_refuses_forged_nonce", allRefused);
  co_await settle();

  // 11. The service's own refusals and the one-job rule, back to back.
  auto startManual = [&] {
    data.start(Backup::JobKind::backup(Kind::manual));
    return data.job() ? data.job()->nonce : std::string();
  };
  std::string j1 = startManual();
  auto e1 = data.put(j1, "target", "{broken");
  std::string j2 = startManual();
  auto e2 = data.put(j2, "target", header("http://127.0.0.1:1"));
  std::string j3 = startManual();
  auto e3 = data.put(j3, "pre", header(shell.origin()));
  auto t = data.take(j3).error;
  auto orNil = [](const std::optional<std::string>& s) { return s ? json(*s) : json("nil"); };
  run.note("h_refusals",
           {{"badJson", orNil(e1)}, {"otherOrigin", orNil(e2)}, {"wrongRole", orNil(e3)}, {"takeBeforePre", orNil(t)}});
  run.check("h_shell_refuses_bad_json_origin_role_order", e1 == "FORMAT" && e2 == "ORIGIN" && e3 && t);
  auto e4 = data.start(Backup::JobKind::backup(Kind::manual));
  run.check("h_second_job_refused_while_running", e4 == "別のデータ処理を実行中です");
  co_await settle();

  // 12. Clean-up.
  co_await until(10, [&] { return noJob(data); });
  data.discardJobForTest();
  co_await js(shell,
              "localStorage.removeItem('qa-k1'); localStorage.removeItem('qa-k2'); "
              "localStorage.removeItem('sb-qa-secret'); indexedDB.deleteDatabase('qa-db'); return 1");
}

}  // namespace qvn::AutoTest
