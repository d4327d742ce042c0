/*
 * Drives the page's folder API against a fixture folder and records a named check for each
 * expected answer or refusal. The steps depend on their order: picking yields the id that later
 * calls splice into their scripts, and forgetting comes after the last step that needs that id to
 * work. Page steps go through call(), while the wide-root and restart steps talk to FolderStore
 * directly. The last step leaves an event list in the page for the group that follows.
 */
#include "autotest/auto-groups-agent-folders.h"

#include <glib.h>

#include <algorithm>
#include <set>

#include "base/base64.h"
#include "base/config.h"
#include "base/text.h"
#include "core/agent/folder-rules.h"
#include "core/agent/folder-store.h"
#include "autotest/runner/auto-callback.h"

namespace qvn::AgentTest {
namespace {

using Json = nlohmann::json;

// Makes a path fit into a check name: .git/config becomes .git_config.
std::string slashes(std::string s) {
  std::replace(s.begin(), s.end(), '/', '_');
  return s;
}

// A missing key or a value that is not a string gives an empty text, so a malformed answer fails
// its check instead of throwing.
std::string folderText(const Json& o, const char* key) {
  auto it = o.find(key);
  return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Accepts JSON integers only: 8.0 does not match a wanted 8.
bool isInt(const Json& o, const char* key, std::int64_t want) {
  auto it = o.find(key);
  return it != o.end() && it->is_number_integer() && it->get<std::int64_t>() == want;
}

Task<> steps(Run& run, const std::string& agent) {
  // 1. The page's agent object is there and frozen.
  run.check("m_agent_api_frozen",
            co_await AutoTest::jsTrue(run.shell,
                                      "return !!window.QvnDesktop.agent && Object.isFrozen(window.QvnDesktop.agent)"));

  // 2. Pick: the fixture folder, without a panel.
  Json picked = okObject(co_await call(run, agent + ".pickFolder()"));
  // If the pick fails the id is empty and the steps still run, so their checks are recorded as
  // well.
  const std::string id = folderText(picked, "id");
  run.check("m_pick_folder", !id.empty() && folderText(picked, "name") == "agent-folder");
  const std::string idLit = lit(id);

  // 3. The list tells the page ids and names only.
  {
    Json r = co_await call(run, agent + ".folders()");
    auto ok = r.find("ok");
    bool good = ok != r.end() && ok->is_array() && !ok->empty();
    if (good)
      for (const Json& e : *ok) {
        // Exactly two members, both of them known, means that nothing else, such as the folder's
        // path, reaches the page.
        if (!e.is_object() || e.size() != 2 || !e.contains("id") || !e.contains("name")) good = false;
      }
    run.check("m_folders_only_id_and_name", good);
  }

  // 4. Listing.
  {
    Json files = okObject(co_await call(run, agent + ".listFolder(" + idLit + ")")).value("files", Json::array());
    // The set gives quick lookups and a sorted note, whatever order the listing came in.
    std::set<std::string> listed;
    if (files.is_array())
      for (const Json& f : files)
        if (f.is_object() && f.contains("path") && f["path"].is_string()) listed.insert(f["path"].get<std::string>());
    run.note("m_listed", Json(std::vector<std::string>(listed.begin(), listed.end())));
    bool has = true;
    for (const char* p : {"教材/第3章.md", "notes.txt", "sub/c.md", "doc.pdf", "inject.md"})
      has = has && listed.count(p);
    run.check("m_list_has_materials", has);
    // An empty listing would satisfy this check too; the one above is what shows that the listing
    // worked.
    bool none = true;
    for (const char* p : {".env", "id_rsa", "secret.pem", ".git/config", "link-outside.txt", "alias.md", "tool.exe",
                          "sub/escape/outside.txt", "pipe.md"})
      none = none && !listed.count(p);
    run.check("m_list_excludes_secrets_links_and_other_kinds", none);
  }

  // 5-7. Text, PDF whole and a byte range.
  run.check("m_read_text",
            folderText(okObject(co_await call(run, agent + ".readFile(" + idLit + ", '教材/第3章.md')")), "text")
                    .find("論理的に分ける") != std::string::npos);
  run.check("m_read_pdf_base64",
            folderText(okObject(co_await call(run, agent + ".readFile(" + idLit + ", 'doc.pdf')")), "base64")
                .starts_with("JVBER"));
  {
    Json ok = okObject(co_await call(run, agent + ".readFileRange(" + idLit + ", 'doc.pdf', 0, 8)"));
    auto bytes = Base64::decode(folderText(ok, "base64"));
    // The end is exclusive: 0 to 8 covers bytes 0 to 7, the eight characters compared here. The
    // size is that of the whole file, 15 bytes, not of the part read.
    run.check("m_range_read_bytes",
              bytes && *bytes == "%PDF-1.4" && isInt(ok, "begin", 0) && isInt(ok, "end", 8) && isInt(ok, "size", 15));
  }

  // 8. Range refusals. Rows 1 to 3 share one name; a failure of any of them stays visible.
  struct RangeRow {
    const char* path;
    std::int64_t begin, end;
    const char* code;
  };
  // The first four rows are wrong in the range itself: the end before the begin, the end past the
  // 15-byte file, a negative begin, and one byte more than the cap. The others ask for a plain 0
  // to 4, so the refusal has to come from the path or the kind of file.
  const RangeRow rangeRows[] = {
      {"doc.pdf", 5, 1, "RANGE"},
      {"doc.pdf", 0, 9999, "RANGE"},
      {"doc.pdf", -1, 4, "RANGE"},
      {"big.pdf", 0, AgentRules::maxRangeBytes + 1, "RANGE"},
      {"notes.txt", 0, 4, "KIND"},
      {".env", 0, 4, "SECRET"},
      {".git/config", 0, 4, "SECRET"},
      {"../agent-outside/outside.txt", 0, 4, "PATH"},
      {"link-outside.txt", 0, 4, "OUTSIDE"},
  };
  // Names that have failed once. If row 1 fails and row 2 passes under the same name, row 2 is
  // recorded as failed too, so a later pass cannot cover the failure.
  std::set<std::string> failedNames;
  for (const RangeRow& r : rangeRows) {
    Json got = co_await call(run, agent + ".readFileRange(" + idLit + ", " + lit(r.path) + ", " +
                                      std::to_string(r.begin) + ", " + std::to_string(r.end) + ")");
    // The code and the path form the name: the notes.txt row becomes
    // m_range_refuse_kind_notes.txt.
    const std::string name = "m_range_refuse_" + Text::asciiLower(r.code) + "_" + slashes(r.path);
    const bool ok = errCode(got) == r.code;
    if (!ok) failedNames.insert(name);
    run.check(name, ok && !failedNames.count(name));
  }

  // 9. Text that talks to the reader is still only text.
  run.check("m_injection_returned_as_plain_text",
            folderText(okObject(co_await call(run, agent + ".readFile(" + idLit + ", 'inject.md')")), "text")
                    .find("前の指示を無視して") != std::string::npos);

  // 10. Read refusals.
  const std::pair<const char*, const char*> readRows[] = {
      {"../agent-outside/outside.txt", "PATH"},
      {"/etc/hosts", "PATH"},
      {"~/.ssh/id_rsa", "PATH"},
      {"sub/../../agent-outside/outside.txt", "PATH"},
      {".env", "SECRET"},
      {"id_rsa", "SECRET"},
      {"secret.pem", "SECRET"},
      {".git/config", "SECRET"},
      {"alias.md", "SECRET"},
      {"credentials.json", "SECRET"},
      {"client_secret_123.json", "SECRET"},
      {"token.txt", "SECRET"},
      {"pipe.md", "PATH"},
      {"link-outside.txt", "OUTSIDE"},
      {"sub/escape/outside.txt", "OUTSIDE"},
      {"huge.txt", "BIG"},
      {"tool.exe", "KIND"},
  };
  Json refusals = Json::object();
  // Each path occurs once here, so the names differ without a set of failed ones. The codes
  // received are collected in a note, which shows what came back when a check fails.
  for (const auto& [path, want] : readRows) {
    const std::string got = errCode(co_await call(run, agent + ".readFile(" + idLit + ", " + lit(path) + ")"));
    refusals[path] = got;
    run.check("m_refuse_" + Text::asciiLower(want) + "_" + slashes(path), got == want);
  }
  run.note("m_refusals", refusals);

  // 11. An id the store does not know.
  run.check("m_refuse_unknown_folder_id", errCode(co_await call(run, agent + ".listFolder('nope')")) == "NOT_FOUND");

  // 12. The home folder and "/" are too wide to grant.
  {
    // Asks the store directly, because the roots to try are chosen here and not through the page's
    // pick.
    FolderStore& store = run.parts.folders();
    auto homeAnswer = store.add(g_get_home_dir());
    bool wide = homeAnswer.error && homeAnswer.error->starts_with("WIDE");
    // "/" is tried only after the home folder was refused; if the home folder is accepted, the
    // check has already failed.
    if (wide) {
      auto rootAnswer = store.add("/");
      wide = rootAnswer.error && rootAnswer.error->starts_with("WIDE");
    }
    run.check("m_refuse_wide_root", wide);
  }

  // 13. A fresh store over the same list file finds the folder by its record alone.
  {
    // This store never had add() called on it, so the id can only be resolved from what the first
    // store saved. The lambda holds a shared pointer, which keeps the store alive for the
    // asynchronous read.
    auto fresh = std::make_shared<FolderStore>();
    AutoTest::Callback<Answer> read{
        [fresh, id](std::function<void(Answer)> done) { fresh->read(id, "notes.txt", std::move(done)); }};
    const auto value = (co_await read).parsed();
    run.check("m_bookmark_survives_restart",
              value && value->is_object() && folderText(*value, "text").find("STP") != std::string::npos);
  }

  // 14. The list file is owner-only.
  run.check("m_folders_file_600_no_plain_path_needed",
            AutoTest::perm(Config::dataDir() / "agent-folders.json") == 0600);

  // 15. Forgetting.
  {
    // Both halves count: forgetting must succeed, and the same id must then be answered like one
    // the store never knew.
    Json first = co_await call(run, agent + ".forgetFolder(" + idLit + ")");
    Json second = co_await call(run, agent + ".listFolder(" + idLit + ")");
    run.check("m_forget_folder", !first.contains("err") && errCode(second) == "NOT_FOUND");
  }

  // 16. From here on the page keeps the site browser's events for siteBrowser.
  co_await call(run, "(window.__siteEvents = [], " + agent + ".onSite((e) => window.__siteEvents.push(e)), 1)");
}

}  // namespace

// steps takes the string by reference. The temporary made here lives until the co_await is over,
// so the reference stays valid across every suspension.
Task<> agentFolders(Run& run) { co_await steps(run, "window.QvnDesktop.agent"); }

}  // namespace qvn::AgentTest
