/*
 * Keeps the granted folders in memory and in a JSON file, and turns an id into an open folder for
 * listing and reading. root finds the entry; resolve reuses the cached descriptor if the folder is
 * still in place, or else opens it from the bookmark. listFiles, read and readRange do this before
 * handing a job to FolderWorkers, and the job carries its own Opened and touches no store member.
 * add, forget and a renewed bookmark change the entries and then write the whole list through
 * save.
 */
#include "core/agent/folder-store.h"

#include <glib.h>
#include <sys/stat.h>

#include <cstdio>

#include "base/base64.h"
#include "base/config.h"
#include "base/dates.h"
#include "base/file-replace.h"
#include "base/files.h"
#include "base/ids.h"
#include "core/agent/folder-bookmark.h"
#include "core/agent/folder-rules.h"
#include "core/agent/folder-workers.h"

namespace qvn {
namespace {

using Json = nlohmann::json;

constexpr const char* notFound = "NOT_FOUND: そのフォルダは覚えていません";
constexpr const char* saveFailed = "SAVE: フォルダの一覧を保存できませんでした";

// A listing looks at entries for this long, then answers what it has as
// truncated; work stuck inside one system call is answered at the hard limit.
constexpr double walkSeconds = 10;
constexpr double walkHardSeconds = 30;
constexpr double readSeconds = 60;

Json entryJson(const FolderStore::Entry& e) { return {{"id", e.id}, {"name", e.name}}; }

// All or nothing: one bad record refuses the whole list, so readList sets the file aside instead
// of losing single grants unnoticed.
std::optional<std::vector<FolderStore::Entry>> decodeList(const std::string& text) {
  const Json doc = Json::parse(text, nullptr, false);
  if (!doc.is_array()) return std::nullopt;
  std::vector<FolderStore::Entry> out;
  for (const Json& o : doc) {
    if (!o.is_object()) return std::nullopt;
    const auto id = o.find("id"), name = o.find("name"), mark = o.find("bookmark"), added = o.find("added");
    if (id == o.end() || name == o.end() || mark == o.end() || added == o.end() || !id->is_string() ||
        !name->is_string() || !mark->is_string() || !(added->is_number_unsigned() || added->is_number_integer()))
      return std::nullopt;
    // is_number_integer is true for unsigned numbers too, so this also refuses values above the
    // signed range: 9223372036854775808 turns negative in the conversion.
    if (added->is_number_integer() && added->get<std::int64_t>() < 0) return std::nullopt;
    auto bytes = Base64::decode(mark->get<std::string>());
    if (!bytes) return std::nullopt;
    out.push_back({id->get<std::string>(), name->get<std::string>(), std::move(*bytes), added->get<std::uint64_t>()});
  }
  return out;
}

// A missing list is an empty one. Anything else there that is no list (too
// large, damaged, a link, a folder, a FIFO) is set aside, so the next change
// writes a fresh list and the damage stays to be looked at.
std::vector<FolderStore::Entry> readList(const std::filesystem::path& file) {
  struct stat st;
  // lstat does not follow links, so a dangling one counts as present and is not taken for a
  // missing list.
  if (::lstat(file.c_str(), &st) != 0) return {};
  const auto text = Files::read(file, {FolderStore::maxListBytes, false}).bytes;
  if (auto list = text ? decodeList(*text) : std::nullopt) return std::move(*list);
  if (const auto aside = Files::setAside(file))
    std::fprintf(stderr, "[qvn] %s はフォルダの一覧として読めなかったので、%s として残しました\n", file.c_str(),
                 aside->c_str());
  else std::fprintf(stderr, "[qvn] %s はフォルダの一覧として読めず、別の名前にもできませんでした\n", file.c_str());
  return {};
}

}  // namespace

FolderStore::FolderStore(std::filesystem::path path, std::vector<std::string> wide)
    : path_(std::move(path)), wide_(std::move(wide)) {
  entries_ = readList(path_);
}

// The chooser may call back after the store is gone. Its callback shares this flag and must read
// it before touching a member.
FolderStore::~FolderStore() { *alive_ = false; }

std::filesystem::path FolderStore::defaultPath() { return Config::dataDir() / "agent-folders.json"; }

bool FolderStore::save() const {
  Json doc = Json::array();
  for (const auto& e : entries_)
    doc.push_back({{"id", e.id}, {"name", e.name}, {"bookmark", Base64::encode(e.bookmark)}, {"added", e.added}});
  // A Linux folder name need not be UTF-8, and dump would by default throw on such bytes; this
  // handler writes U+FFFD for them.
  return Files::writePrivate(path_, doc.dump(-1, ' ', false, Json::error_handler_t::replace));
}

Json FolderStore::list() const {
  Json out = Json::array();
  for (const auto& e : entries_) out.push_back(entryJson(e));
  return out;
}

void FolderStore::pick(const Chooser& choose, AnswerDone done) {
  if (picking_) {
    done(Answer::fail("BUSY: フォルダを選ぶ窓がもう開いています"));
    return;
  }
  picking_ = true;
  auto finish = [this, alive = alive_, done](std::optional<std::string> location) {
    if (!*alive) {
      done(Answer::fail(goneText));
      return;
    }
    Answer a = location ? add(*location) : Answer::fail("CANCELLED: 選ぶのをやめました");
    // Cleared before done runs, so done may start another pick without getting BUSY.
    picking_ = false;
    done(std::move(a));
  };
  if (Config::autotest) {
    if (auto folder = Config::env("QVN_TEST_FOLDER")) {
      finish(*folder);
      return;
    }
  }
  choose(finish);
}

// The order of the checks decides the answer. Duplicates are looked for before the limit, so
// choosing a folder already granted returns its entry even when the list is full.
Answer FolderStore::add(const std::string& location) {
  const std::string real = realURL(location);
  if (auto why = AgentRules::rootProblem(real, wide_)) return Answer::fail(*why);
  struct stat st;
  if (::stat(real.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return Answer::fail("PATH: フォルダが見つかりません");
  for (const auto& e : entries_) {
    // Real paths are compared, so two links to one folder make one grant. Entries that do not
    // resolve at the moment are passed over, not removed.
    if (auto o = resolve(e); o && o->root == real) return Answer::ok(entryJson(e));
  }
  if (static_cast<std::int64_t>(entries_.size()) >= AgentRules::maxFolders)
    return Answer::fail("FULL: 覚えられるフォルダは" + std::to_string(AgentRules::maxFolders) +
                        "個までです。使わない物を外してください");
  auto mark = FolderBookmark::make(location);
  if (!mark) return Answer::fail("PATH: フォルダを覚えられませんでした");
  entries_.push_back({Ids::randomHex(8), AgentRules::lastComponent(real), std::move(*mark), Dates::nowMs()});
  if (!save()) {
    // Takes the new entry back, so memory does not grant a folder that the file lacks.
    entries_.pop_back();
    return Answer::fail(saveFailed);
  }
  return Answer::ok(entryJson(entries_.back()));
}

std::optional<FolderStore::Opened> FolderStore::resolve(const Entry& entry) {
  if (auto it = opened_.find(entry.id); it != opened_.end()) {
    if (inPlace(it->second)) return it->second;
    opened_.erase(it);  // deleted or moved away: only the record can find it again
  }
  auto r = FolderBookmark::resolve(entry.bookmark);
  if (!r) return std::nullopt;
  // add judged the folder's place when it was granted; a folder moved since then may have a wide
  // path now. Such a folder is not cached.
  if (AgentRules::rootProblem(r->root, wide_)) return std::nullopt;  // the descriptor closes with r
  Opened o{r->root, r->scoped, std::make_shared<UniqueFd>(std::move(r->scope))};
  opened_[entry.id] = o;
  if (r->stale) {
    // The new record is made by name: keep it only while the name still
    // leads to the folder whose descriptor is held.
    auto mark = FolderBookmark::make(o.scoped);
    auto made = mark ? FolderBookmark::decode(*mark) : std::nullopt;
    struct stat held {};
    // Inode numbers are unique only within one device, so both must match. Otherwise the old
    // record stays, and the held folder is still returned.
    if (made && ::fstat(o.scope->get(), &held) == 0 && made->device == static_cast<std::uint64_t>(held.st_dev) &&
        made->inode == static_cast<std::uint64_t>(held.st_ino)) {
      for (auto& e : entries_)
        if (e.id == entry.id) {
          e.bookmark = std::move(*mark);
          save();  // a failure keeps the old record on disk
          break;
        }
    }
  }
  return o;
}

// Exactly one half of the pair is filled, so callers may read the reason whenever the folder is
// empty. A known id that does not resolve gives GONE, an unknown one NOT_FOUND.
std::pair<std::optional<FolderStore::Opened>, std::optional<std::string>> FolderStore::root(const std::string& id) {
  for (const auto& e : entries_) {
    if (e.id != id) continue;
    if (auto o = resolve(e)) return {std::move(o), std::nullopt};
    return {std::nullopt, goneText};
  }
  return {std::nullopt, notFound};
}

std::optional<std::string> FolderStore::forget(const std::string& id) {
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.id == id; });
  if (it == entries_.end()) return notFound;
  // A job already running holds its own reference to the descriptor, which then stays open until
  // that job lets go.
  opened_.erase(id);  // closes the folder's descriptor
  entries_.erase(it);
  if (!save()) return saveFailed;
  return std::nullopt;
}

void FolderStore::listFiles(const std::string& id, AnswerDone done) {
  auto [opened, why] = root(id);
  if (!opened) {
    done(Answer::fail(*why));
    return;
  }
  FolderWorkers::run(
      [root = std::move(*opened)]() {
        // The deadline is set inside the job, so the walk's 10 seconds count from its start on the
        // worker, not from the call to listFiles.
        auto listed = walk(
            root, std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                         std::chrono::duration<double>(walkSeconds)));
        // Empty means the folder could not be opened or is no longer in place. A folder with
        // nothing to list still gets a reply, with no files in it.
        if (!listed) return Answer::fail("GONE: フォルダを読めませんでした");
        return Answer::okText(listReply(root.root, std::move(*listed)));
      },
      walkHardSeconds, Answer::fail("GONE: フォルダを読めませんでした"), std::move(done));
}

void FolderStore::read(const std::string& id, const std::string& relPath, AnswerDone done) {
  auto [opened, why] = root(id);
  if (!opened) {
    done(Answer::fail(*why));
    return;
  }
  // relPath is copied because the caller's string may be gone when the job runs. The job reaches
  // the folder through its own Opened, so it does not depend on the store staying alive.
  FolderWorkers::run(
      [root = std::move(*opened), relPath]() {
        try {
          return loadedAnswer(relPath, load(root, relPath));
        } catch (const Deny& d) {
          return Answer::fail(d.why);
        } catch (...) {
          // Anything thrown besides Deny, such as a failed allocation, becomes a general refusal,
          // so it does not leave the job as an exception.
          return Answer::fail("PATH: 読めませんでした");
        }
      },
      readSeconds, Answer::fail("PATH: 読めませんでした"), std::move(done));
}

// Takes the same course as read, with the same refusals and time limit. begin and end go to
// loadRange as given.
void FolderStore::readRange(const std::string& id, const std::string& relPath, std::int64_t begin, std::int64_t end,
                            AnswerDone done) {
  auto [opened, why] = root(id);
  if (!opened) {
    done(Answer::fail(*why));
    return;
  }
  FolderWorkers::run(
      [root = std::move(*opened), relPath, begin, end]() {
        try {
          return Answer::okBeside(loadRange(root, relPath, begin, end), "base64");
        } catch (const Deny& d) {
          return Answer::fail(d.why);
        } catch (...) {
          return Answer::fail("PATH: 読めませんでした");
        }
      },
      readSeconds, Answer::fail("PATH: 読めませんでした"), std::move(done));
}

}  // namespace qvn
