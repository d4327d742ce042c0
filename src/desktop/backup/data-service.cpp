/*
 * Runs the storage jobs between the page and the backup files. The menu commands, the automatic
 * check and the offer after an interrupted restore all end in start(); a text it returns is a
 * refusal to show or drop. The job object then works through the hooks made here, which call into
 * the page, and the page answers through put() and done(). A record on disk brackets the time a
 * restore or transfer is being applied, so a later run can find one that never ended. Callbacks
 * that come back later hold a watch from life_, since the service may be gone by then.
 */
#include "desktop/backup/data-service.h"

#include <ctime>
#include <iostream>

#include "base/config.h"
#include "core/presence/menu-dispatch.h"
#include "core/backup/backup-file.h"
#include "core/backup/job-outcome.h"
#include "core/backup/snapshot-check.h"
#include "core/backup/snapshot-read.h"
#include "core/shell/handoff-notice.h"
#include "core/shell/page-events.h"
#include "desktop/dialogs/dialogs.h"
#include "base/files.h"
#include "base/dates.h"
#include "base/ids.h"
#include "core/settings/settings.h"
#include "desktop/shell/file-chooser.h"
#include "desktop/shell/main-view.h"
#include "desktop/shell/qa-log.h"

namespace qvn {
namespace fs = std::filesystem;
namespace {

const char* const needSite = "サイトの画面を開いてからお試しください。";

fs::path settingsFilePath() { return Config::dataDir() / "settings.json"; }

std::int64_t nowMs() { return static_cast<std::int64_t>(Dates::nowMs()); }

// Local time to the minute: 14:05 on 7 March 2031 gives quorvani-backup-20310307-1405.json. Two
// exports within one minute are offered the same name, so the chooser's overwrite question
// matters.
std::string exportName() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d-%H%M", &tm);
  return std::string("quorvani-backup-") + buf + ".json";
}

// Where an export is first offered: the user's documents folder, or home
// when the desktop names none (never the folder the program was started in).
std::string exportFolder() {
  // The string belongs to GLib and is not freed here. It can name a folder that no longer exists,
  // hence the directory test before it is used.
  const char* docs = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
  if (docs && g_file_test(docs, G_FILE_TEST_IS_DIR)) return docs;
  return g_get_home_dir();
}

}  // namespace

// hooks() runs while unfinished_ and life_ are not yet constructed, so it may only capture `this`
// and must not touch them itself. life_ is declared last and is therefore destroyed first, ahead
// of the members its callbacks use.
DataService::DataService(const MainView& view)
    : view_(view),
      store_(Config::dataDir() / "backups"),
      jobs_(store_, hooks()),
      unfinished_(Config::dataDir() / "restore-underway.txt"),
      life_(this) {}

// Releases the reference that makeDataMenu() kept on each restore submenu; the menus built from
// them hold their own.
DataService::~DataService() {
  for (GMenu* m : restoreMenus_) g_object_unref(m);
}

Backup::JobHooks DataService::hooks() {
  Backup::JobHooks h;
  h.siteOrigin = [this] { return view_.siteOrigin(); };
  h.now = nowMs;
  h.newNonce = [] { return Ids::randomHex(16); };
  h.callPage = [this](const std::string& op, const std::string& nonce) { callPage(op, nonce); };
  h.qa = QaLog::add;
  h.alert = [this](const std::string& title, const std::string& text, bool warning) {
    Dialogs::notify(title, text, warning);
  };
  h.refreshMenus = [this] { refreshRestoreMenus(); };
  h.markShellVersion = [this] { markShellVersion(); };
  h.writeExport = [](const fs::path& file, std::string_view bytes) { return Files::writePrivate(file, bytes); };
  // The record holds the safety copy's name from here until applyEnded. If the program stops in
  // between, the record stays on disk and offerUnfinished() finds it in the next run.
  h.applying = [this](const std::string& safetyCopy) { unfinished_.mark(safetyCopy); };
  h.applyEnded = [this] { unfinished_.clear(); };
  return h;
}

std::optional<std::string> DataService::start(Backup::JobKind kind) { return jobs_.start(std::move(kind)); }

std::optional<std::string> DataService::put(const std::string& nonce, const std::string& role, std::string_view body) {
  return jobs_.put(nonce, role, body);
}

std::optional<std::string> DataService::done(const std::string& nonce, const Backup::Result& result) {
  return jobs_.done(nonce, result);
}

// The hook answers whether it took the job; a page without it, or a call
// that fails, ends the job at once rather than after its lifetime.
void DataService::callPage(const std::string& op, const std::string& nonce) {
  WebKitWebView* view = view_.view();
  // Without a view no reply would ever arrive, so the job is failed here instead of being left to
  // wait.
  if (!view) {
    jobs_.hookFailed(nonce, "no web view");
    return;
  }
  // Both values are embedded as script literals. The comparison with true makes the result a plain
  // boolean: a hook that returns undefined or a promise counts as not having taken the job.
  std::string script =
      "(function(){var f=window.__qvnStorageJob;if(typeof f!=='function')return false;"
      "return f(" +
      PageEvents::literal(op) + "," + PageEvents::literal(nonce) + ")===true;})()";
  // The reply comes after this method has returned, so the lambda owns a copy of the nonce and a
  // watch of the service. The result and the error are released even when the service is gone.
  const auto done = onReply([self = life_.watch(), nonce](GObject* source, GAsyncResult* res) {
    GError* err = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), res, &err);
    std::string failure;
    if (err) failure = err->message ? err->message : "error";
    else if (!value || !jsc_value_is_boolean(value) || !jsc_value_to_boolean(value)) failure = "no storage hook";
    if (value) g_object_unref(value);
    if (err) g_error_free(err);
    if (self && !failure.empty()) self.get()->jobs_.hookFailed(nonce, failure);
  });
  // Length -1 means the script ends at its null byte. The null world name selects the page's own
  // script world, where its window functions are visible.
  webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, done.callback, done.data);
}

void DataService::scheduleBackupCheck() {
  // Comes before the gate, which turns away most requests: the offer has to be tried on each one
  // until the web app is shown.
  offerUnfinished();
  // The slot is spent at the request, not when the check runs. If the job is then refused, the
  // next attempt needs a later request that the gate admits.
  if (!gate_.admit(nowMs())) return;
  afterMs(Config::qaLog ? 3000 : 20000, life_.watch().guard([](DataService& s) { s.runBackupCheck(); }));
}

void DataService::runBackupCheck() {
  if (askingUnfinished_) return;  // the next check tries again
  // Loaded anew for each check, because markShellVersion() changes the file while the program
  // runs.
  const Settings settings = Settings::load(settingsFilePath());
  auto kind = Backup::dueKind(settings.lastShellVersion, Config::version, store_.list(), nowMs());
  // A refusal (no web app shown, another job live) waits for the next check.
  if (kind) start(Backup::JobKind::backup(*kind));
}

// Once a run, as soon as the web app is shown (a restore needs it): a restore
// or transfer that an earlier run left unfinished is offered back from its
// safety copy, through the data menu's own confirmation and job.
void DataService::offerUnfinished() {
  // Returning before the flag is set keeps the offer open for the next request. Once set, the
  // record is not looked at again in this run, so a restore started later in this run is not
  // mistaken for one left by an earlier run.
  if (unfinishedAsked_ || !view_.siteOrigin() || jobs_.job()) return;
  unfinishedAsked_ = true;
  auto copy = unfinished_.pending();
  if (!copy) return;
  // Asked after the current command has been answered: the question waits.
  toMain(life_.watch().guard([name = *copy](DataService& s) { s.askUnfinished(name); }));
}

void DataService::askUnfinished(const std::string& safetyCopy) {
  QaLog::add("restore-unfinished " + safetyCopy);
  std::optional<Backup::Info> entry;
  for (auto& e : store_.list())
    if (e.name == safetyCopy) entry = e;
  const auto kind = Backup::parseName(safetyCopy)->kind;
  if (!entry) {
    // With its copy gone there is nothing to go back to; a record left in place would bring the
    // same notice in every run.
    unfinished_.clear();
    Dialogs::notify(Backup::UnfinishedRestore::title(kind), Backup::UnfinishedRestore::copyGone(kind), true);
    return;
  }
  // While the user decides, no automatic backup takes a job (or a copy of the
  // half-written storage) in the restore's way.
  askingUnfinished_ = true;
  // Written by the callback through a reference and read right after the call, so this depends on
  // confirm() returning only once the dialog has been answered.
  bool yes = false;
  Dialogs::confirm(Backup::UnfinishedRestore::title(kind), Backup::UnfinishedRestore::question(*entry), "控えへ戻す…",
                   [&yes] { yes = true; });
  // Answered either way: asked once. A restore now started keeps its own record.
  unfinished_.clear();
  if (yes) askRestore(safetyCopy);
  // Lowered only after askRestore(), which asks a second question of its own; automatic checks
  // stay out during both.
  askingUnfinished_ = false;
}

void DataService::markShellVersion() {
  Settings::update(settingsFilePath(), [](Settings& s) { s.lastShellVersion = Config::version; });
}

GMenuItem* DataService::makeDataMenu() {
  GMenu* menu = g_menu_new();
  GMenu* top = g_menu_new();
  auto add = [](GMenu* m, const char* title, const char* id) {
    GMenuItem* it = MenuDispatch::item(title, id);
    g_menu_append_item(m, it);
    g_object_unref(it);
  };
  add(top, "今すぐバックアップ", "data-backup");
  GMenu* restore = g_menu_new();
  g_menu_append_submenu(top, "バックアップから戻す", G_MENU_MODEL(restore));
  // This submenu is not released here like the others: the list keeps the reference so that
  // refreshRestoreMenus() can refill it later.
  restoreMenus_.push_back(restore);
  g_menu_append_section(menu, nullptr, G_MENU_MODEL(top));
  g_object_unref(top);

  GMenu* transfer = g_menu_new();
  add(transfer, "バックアップを書き出す…", "data-export");
  add(transfer, "書き出したデータを読み込む（移行）…", "data-import");
  g_menu_append_section(menu, nullptr, G_MENU_MODEL(transfer));
  g_object_unref(transfer);

  GMenu* places = g_menu_new();
  add(places, "バックアップの保存先を開く", "data-reveal");
  add(places, "ログイン診断の記録を開く", "auth-trace");
  g_menu_append_section(menu, nullptr, G_MENU_MODEL(places));
  g_object_unref(places);

  // Must follow the push_back above, or the new submenu would stay empty until the next refresh.
  refreshRestoreMenus();
  GMenuItem* item = g_menu_item_new_submenu("データ", G_MENU_MODEL(menu));
  g_object_unref(menu);
  return item;
}

// Empties and refills the same GMenu objects, so menus already built from them follow without
// being made again.
void DataService::refreshRestoreMenus() {
  auto listing = store_.list();
  // With 15 copies in the store the menu shows the first 12 of the listing; the other three are
  // only left out here, not deleted.
  if (listing.size() > 12) listing.resize(12);
  for (GMenu* m : restoreMenus_) {
    g_menu_remove_all(m);
    if (listing.empty()) {
      // An item without an action shows disabled.
      g_menu_append(m, "まだありません", nullptr);
      continue;
    }
    for (const auto& e : listing) {
      // The command id carries the copy's name after "restore:", so the choice does not depend on
      // the item's position.
      GMenuItem* it = MenuDispatch::item(e.label().c_str(), ("restore:" + e.name).c_str());
      g_menu_append_item(m, it);
      g_object_unref(it);
    }
  }
}

void DataService::backupNow() {
  if (auto error = start(Backup::JobKind::backup(Backup::Kind::manual))) Dialogs::notify("バックアップ", *error, true);
}

void DataService::exportBackup() {
  FileChooser::Panel panel;
  panel.title = "バックアップを書き出す";
  panel.action = GTK_FILE_CHOOSER_ACTION_SAVE;
  panel.accept = "書き出す";
  panel.jsonOnly = true;
  panel.confirmOverwrite = true;
  panel.folder = exportFolder();
  panel.name = exportName();
  FileChooser::show(panel, [self = life_.watch()](std::vector<std::string> paths) {
    // No path means the chooser was cancelled, which needs no message.
    if (paths.empty()) return;
    toMain(self.guard([target = fs::path(paths.front())](DataService& s) {
      // The same manual backup as backupNow(), with the chosen file as an added target.
      if (auto error = s.start(Backup::JobKind::backup(Backup::Kind::manual, target)))
        Dialogs::notify("バックアップを書き出す", *error, true);
    }));
  });
}

void DataService::importBackup() {
  FileChooser::Panel panel;
  panel.title = "書き出したデータを読み込む";
  panel.accept = "読み込む";
  panel.jsonOnly = true;
  FileChooser::show(panel, [self = life_.watch()](std::vector<std::string> paths) {
    if (paths.empty()) return;
    toMain(self.guard([file = fs::path(paths.front())](DataService& s) { s.importFile(file); }));
  });
}

void DataService::importFile(const fs::path& file) {
  auto origin = view_.siteOrigin();
  if (!origin) {
    Dialogs::notify("移行", needSite, true);
    return;
  }
  // Checked before the question, so a file that cannot be used is reported without asking the user
  // to confirm anything. The text is taken only when no code came back.
  auto read = Backup::readTransfer(file, *origin);
  if (read.code) {
    Dialogs::notify("移行", Backup::jobMessage(*read.code), true);
    return;
  }
  // Shared because the confirmation callback may be copied; each copy then points at one text
  // instead of duplicating a large snapshot.
  auto text = std::make_shared<std::string>(std::move(*read.text));
  Dialogs::confirm("書き出したデータを読み込む",
                   "このファイルの記録で、デスクトップ版の記録を置き換えます。今の記録は「移行前の控え」として自動で保"
                   "存し、失敗したら元へ戻します。ログイン状態は移しません。",
                   "読み込む", [this, text] {
                     // start() can still refuse here: the page or the running job may have changed
                     // while the dialog was open.
                     if (auto error = start(Backup::JobKind::transfer(*text))) Dialogs::notify("移行", *error, true);
                   });
}

// The name is looked up again in the store, as the copy may have gone since the menu was filled or
// the record written.
void DataService::askRestore(const std::string& name) {
  const char* title = "バックアップから戻す";
  std::optional<Backup::Info> entry;
  for (auto& e : store_.list())
    if (e.name == name) entry = e;
  if (!entry) {
    Dialogs::notify(title, "バックアップが見つかりません。", true);
    return;
  }
  Dialogs::confirm(
      title,
      entry->label() +
          " の時点へ戻します。今の記録は「戻す前の控え」として自動で保存します。戻した後は画面を読み込み直します。",
      "戻す", [this, name, title] {
        // Read once, into the memory file that goes to the page.
        auto file = store_.readSealed(name);
        if (!file) {
          Dialogs::notify(title, "バックアップを読めませんでした。", true);
          return;
        }
        // A stored file is checked like an imported one: one written for
        // another origin, or no snapshot at all, never reaches the page.
        if (auto origin = view_.siteOrigin()) {
          auto view = file->view();
          // A file that gives no view is reported as FORMAT, the same way as one whose contents
          // fail the check.
          auto code = view ? Backup::validate(view->text(), *origin) : std::optional<std::string>("FORMAT");
          if (code) {
            Dialogs::notify(title, Backup::jobMessage(*code), true);
            return;
          }
        }
        // Moves the very file that was just checked into the job, so the store is not read a
        // second time.
        if (auto error = start(Backup::JobKind::restore(std::move(file), name))) Dialogs::notify(title, *error, true);
      });
}

void DataService::reveal(const fs::path& item, const std::string& what) {
  if (Config::autotest) {
    QaLog::add("reveal " + item.string());
    return;
  }
  // The desktop's file manager shows the item selected; without one the
  // folder itself is opened.
  GError* err = nullptr;
  gchar* uri = g_filename_to_uri(item.c_str(), nullptr, nullptr);
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  bool shown = false;
  if (bus && uri) {
    const gchar* uris[] = {uri, nullptr};
    // Blocks for up to 5000 ms. No reply, whether from an error or a timeout, leaves `shown` false
    // and leads to the folder fallback.
    GVariant* r = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &err);
    if (r) {
      shown = true;
      g_variant_unref(r);
    }
    // GLib expects an empty error pointer on entry, and the launch call below uses the same
    // variable.
    g_clear_error(&err);
  }
  if (!shown) {
    // For the trace file this opens the data folder that holds it; for the backup folder it opens
    // that folder's parent.
    gchar* folder = g_filename_to_uri(item.parent_path().c_str(), nullptr, nullptr);
    if (folder && !g_app_info_launch_default_for_uri(folder, nullptr, &err)) {
      std::cerr << "[qvn] 保存先を開けませんでした" << std::endl;
      g_clear_error(&err);
      auto notice = HandoffNotice::reveal(what, item.string());
      Dialogs::notify(notice.title, notice.message, true);
    }
    g_free(folder);
  }
  if (bus) g_object_unref(bus);
  g_free(uri);
}

void DataService::revealBackups() {
  std::error_code ec;
  // Before the first backup the folder may not exist, and there would be nothing to show. A
  // failure is not reported here.
  fs::create_directories(store_.dir(), ec);
  reveal(store_.dir(), "バックアップの保存先");
}

void DataService::revealAuthTrace() {
  const fs::path trace = Config::dataDir() / "auth-trace.jsonl";
  std::error_code ec;
  if (fs::exists(trace, ec)) reveal(trace, "ログイン診断の記録");
  else Dialogs::notify("ログイン診断", "まだ記録がありません。", false);
}

}  // namespace qvn
