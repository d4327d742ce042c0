// The granted-folder store: its list file, its folder records and what
// resolves after the folder was tampered with.
#include <fcntl.h>
#include <glib.h>
#include <unistd.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "base/base64.h"
#include "core/agent/folder-bookmark.h"
#include "core/agent/folder-rules.h"
#include "core/agent/folder-store.h"
#include "test-support.h"

namespace qvn {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Runs the main loop until the answer of a store operation has come, bounded.
Answer answerOf(const std::function<void(AnswerDone)>& start) {
  std::optional<Answer> got;
  start([&](Answer a) { got = std::move(a); });
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!got && std::chrono::steady_clock::now() < end) g_main_context_iteration(nullptr, FALSE);
  return got ? std::move(*got) : Answer::fail("(no answer)");
}

class AgentStore : public test::TempDir {
 protected:
  void SetUp() override {
    TempDir::SetUp();
    folder = dir / "my-notes-folder";
    fs::create_directories(folder);
    std::ofstream(folder / "notes.txt") << "STP";
    list = dir / "data" / "agent-folders.json";
  }
  std::string grant(FolderStore& s, const fs::path& p) {
    auto a = s.add(p.string());
    EXPECT_TRUE(a.value) << a.error.value_or("");
    return a.value ? (*a.value)["id"].get<std::string>() : "";
  }
  // A new folder holding notes.txt ("STP"), granted.
  std::string grantNew(FolderStore& s, const fs::path& f) {
    fs::create_directories(f);
    std::ofstream(f / "notes.txt") << "STP";
    return grant(s, f);
  }
  std::string code(FolderStore& s, const std::string& id) {
    auto a = answerOf([&](AnswerDone d) { s.read(id, "notes.txt", std::move(d)); });
    return a.error ? a.error->substr(0, a.error->find(':')) : (*a.parsed())["text"].get<std::string>();
  }
  fs::path folder, list;
};

TEST_F(AgentStore, ListFileHoldsNoPathAndSurvivesARestart) {
  std::string id;
  {
    FolderStore s(list);
    id = grant(s, folder);
    EXPECT_EQ(s.add(folder.string()).value, (Json{{"id", id}, {"name", "my-notes-folder"}}));
  }
  struct stat st;
  ASSERT_EQ(::stat(list.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string text = test::slurp(list);
  // The folder's own name stands in "name"; no other component is there.
  for (const auto& part : fs::path(dir.filename())) EXPECT_EQ(text.find(part.string()), std::string::npos);
  EXPECT_EQ(text.find(folder.string()), std::string::npos);
  FolderStore again(list);
  EXPECT_EQ(again.list(), (Json::array({{{"id", id}, {"name", "my-notes-folder"}}})));
  EXPECT_EQ(code(again, id), "STP");
}

TEST_F(AgentStore, TamperedFoldersDoNotResolve) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> tamper;
  };
  const Case cases[] = {
      {"replaced by a link",
       [&](const fs::path& f) {
         fs::rename(f, dir / "moved-away");
         fs::create_symlink(dir / "moved-away", f);
       }},
      {"replaced by another folder",
       [&](const fs::path& f) {
         fs::rename(f, dir / "old-one");
         fs::create_directories(f);
         std::ofstream(f / "notes.txt") << "OTHER";
       }},
      {"renamed", [&](const fs::path& f) { fs::rename(f, dir / "renamed-one"); }},
      {"deleted", [&](const fs::path& f) { fs::remove_all(f); }},
  };
  for (const auto& c : cases) {
    const fs::path f = dir / ("case-" + std::to_string(&c - cases));
    FolderStore s(list);
    const std::string id = grantNew(s, f);
    c.tamper(f);
    FolderStore fresh(list);
    EXPECT_EQ(code(fresh, id), "GONE") << c.what;
    EXPECT_EQ(fresh.list().size(), s.list().size()) << c.what;  // kept until forgotten
    EXPECT_EQ(fresh.forget(id), std::nullopt);
    for (const char* name : {"moved-away", "old-one", "renamed-one"}) fs::remove_all(dir / name);
  }
}

TEST_F(AgentStore, EditedRecordsDoNotResolve) {
  const std::string good = *FolderBookmark::make(folder.string());
  auto rec = *FolderBookmark::decode(good);
  auto other = rec;
  other.device ^= 0x1234;  // another machine's device numbers
  const std::string resealed = FolderBookmark::encode(other);
  std::string flipped = good;
  flipped[10] ^= 1;
  EXPECT_TRUE(FolderBookmark::resolve(good));
  EXPECT_FALSE(FolderBookmark::resolve(resealed));
  EXPECT_FALSE(FolderBookmark::resolve(flipped));
  EXPECT_FALSE(FolderBookmark::resolve(good.substr(0, good.size() - 1)));
  EXPECT_FALSE(FolderBookmark::resolve(""));

  // A list whose record was edited: the entry stays and answers GONE.
  {
    FolderStore s(list);
    grant(s, folder);
  }
  Json doc = Json::parse(test::slurp(list));
  doc[0]["bookmark"] = Base64::encode(resealed);
  std::ofstream(list) << doc.dump();
  FolderStore s(list);
  EXPECT_EQ(code(s, doc[0]["id"]), "GONE");
}

TEST_F(AgentStore, ChangedGivenLocationStillFindsTheFolderAndRenews) {
  fs::create_symlink(folder, dir / "via-link");
  FolderStore s(list);
  const std::string id = grant(s, dir / "via-link");
  const std::string before = test::slurp(list);
  fs::remove(dir / "via-link");
  FolderStore fresh(list);
  EXPECT_EQ(code(fresh, id), "STP");
  EXPECT_NE(test::slurp(list), before);  // the record was renewed
  EXPECT_EQ(fresh.root(id).first->root, FolderStore::realURL(folder.string()));
}

TEST_F(AgentStore, GrantRefusalsAndLimits) {
  FolderStore s(list);
  EXPECT_EQ(s.add(g_get_home_dir()).error.value_or("").substr(0, 4), "WIDE");
  EXPECT_EQ(s.add("/").error.value_or("").substr(0, 4), "WIDE");
  EXPECT_EQ(s.add((folder / "notes.txt").string()).error, "PATH: フォルダが見つかりません");
  EXPECT_EQ(s.add((dir / "none").string()).error, "PATH: フォルダが見つかりません");
  EXPECT_TRUE(s.list().empty());
  EXPECT_FALSE(fs::exists(list));

  std::vector<std::string> ids;
  for (int i = 0; i < 20; ++i) {
    fs::create_directories(dir / ("f" + std::to_string(i)));
    ids.push_back(grant(s, dir / ("f" + std::to_string(i))));
  }
  EXPECT_EQ(s.add(folder.string()).error, "FULL: 覚えられるフォルダは20個までです。使わない物を外してください");
  EXPECT_EQ((*s.add((dir / "f3").string()).value)["id"], ids[3]);
  EXPECT_EQ(s.forget("nope"), "NOT_FOUND: そのフォルダは覚えていません");
  EXPECT_EQ(s.forget(ids[0]), std::nullopt);
  EXPECT_EQ(s.forget(ids[0]), "NOT_FOUND: そのフォルダは覚えていません");
  auto a = answerOf([&](AnswerDone d) { s.listFiles("nope", std::move(d)); });
  EXPECT_EQ(a.error, "NOT_FOUND: そのフォルダは覚えていません");
}

TEST_F(AgentStore, UnwritableListGivesSaveAndNoEntry) {
  std::ofstream(list.parent_path()) << "a file where the data folder should be";
  FolderStore s(list);
  EXPECT_EQ(s.add(folder.string()).error, "SAVE: フォルダの一覧を保存できませんでした");
  EXPECT_TRUE(s.list().empty());
}

// The files set aside beside the list ("agent-folders.json.bad-<hex>").
std::vector<fs::path> setAsideBeside(const fs::path& list) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(list.parent_path()))
    if (e.path().filename().string().starts_with(list.filename().string() + ".bad-")) out.push_back(e.path());
  return out;
}

TEST_F(AgentStore, MalformedListsStartEmptyAndAreSetAside) {
  fs::create_directories(list.parent_path());
  for (const char* text : {"{}", "[{\"id\":\"a\",\"name\":\"n\",\"bookmark\":\"\"}]",
                           "[{\"id\":\"a\",\"name\":\"n\",\"bookmark\":\"!!\",\"added\":1}]", "[1]", "not json"}) {
    std::ofstream(list) << text;
    EXPECT_TRUE(FolderStore(list).list().empty()) << text;
    EXPECT_FALSE(fs::exists(list)) << text;
    const auto aside = setAsideBeside(list);
    ASSERT_EQ(aside.size(), 1u) << text;
    EXPECT_EQ(test::slurp(aside[0]), text);  // the damage is kept, not overwritten
    fs::remove(aside[0]);
  }
}

TEST_F(AgentStore, ListOverTheCapOrNoRegularFileIsSetAsideAndTheStoreWorks) {
  fs::create_directories(list.parent_path());
  struct Case {
    const char* what;
    std::function<void()> make;
  };
  const Case cases[] = {
      {"100 GiB sparse",
       [&] {
         int fd = ::open(list.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
         ASSERT_GE(fd, 0);
         ASSERT_EQ(::ftruncate(fd, off_t(100) << 30), 0);
         ::close(fd);
       }},
      {"one byte over the cap",
       [&] {
         // A well-formed list, padded with blanks past the cap.
         std::ofstream(list) << "[" << std::string(FolderStore::maxListBytes, ' ') << "]";
       }},
      {"a folder", [&] { fs::create_directories(list); }},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(list.c_str(), 0600), 0); }},
      {"a link to a good list",
       [&] {
         {
           FolderStore good(dir / "good.json");
           grant(good, folder);
         }
         fs::create_symlink(dir / "good.json", list);
       }},
  };
  for (const auto& c : cases) {
    c.make();
    FolderStore s(list);
    EXPECT_TRUE(s.list().empty()) << c.what;
    EXPECT_EQ(setAsideBeside(list).size(), 1u) << c.what;
    // The folder commands go on: grant, list, read, forget, and a restart.
    const std::string id = grant(s, folder);
    EXPECT_EQ(code(s, id), "STP") << c.what;
    EXPECT_EQ(FolderStore(list).list().size(), 1u) << c.what;
    EXPECT_EQ(s.forget(id), std::nullopt) << c.what;
    for (const auto& a : setAsideBeside(list)) fs::remove_all(a);
    fs::remove_all(list);
  }
  // A list at the cap itself is read.
  {
    FolderStore s(list);
    grant(s, folder);
  }
  std::string text = test::slurp(list);
  text.insert(1, FolderStore::maxListBytes - text.size(), ' ');
  std::ofstream(list, std::ios::trunc) << text;
  EXPECT_EQ(FolderStore(list).list().size(), 1u);
  EXPECT_TRUE(setAsideBeside(list).empty());
}

// $HOME or a wide folder such as /home reached through a link: its real path
// is as wide as its spelling, for granting and for a stored record alike.
TEST_F(AgentStore, WideFoldersReachedThroughLinksStayWide) {
  const fs::path realHomes = dir / "data-home";  // stands for /data/home
  const fs::path realHome = realHomes / "alice";
  fs::create_directories(realHome / "Documents");
  std::ofstream(realHome / "notes.txt") << "STP";
  std::ofstream(realHome / "Documents" / "notes.txt") << "DOC";
  fs::create_symlink(realHomes, dir / "home");      // stands for /home -> /data/home
  fs::create_symlink(realHome, dir / "home-link");  // $HOME -> the real home
  const std::string linkedHome = (dir / "home" / "alice").string();

  struct Roots {
    const char* what;
    std::vector<std::string> wide;
  };
  const Roots roots[] = {
      {"$HOME a link", WideFolders::resolved(AgentRules::wideFolders((dir / "home-link").string(), "alice"))},
      {"/home a link", WideFolders::resolved({(dir / "home").string(), linkedHome})},
  };
  for (const auto& r : roots) {
    for (const fs::path& p :
         {realHome, dir / "home-link", fs::path(linkedHome), fs::path(linkedHome + "/"), realHome / "Documents" / ".."})
      EXPECT_EQ(AgentRules::rootProblem(FolderStore::realURL(p.string()), r.wide).value_or("ok").substr(0, 4), "WIDE")
          << r.what << " " << p;
    EXPECT_FALSE(AgentRules::rootProblem(FolderStore::realURL((realHome / "Documents").string()), r.wide)) << r.what;

    fs::remove_all(list.parent_path());
    FolderStore s(list, r.wide);
    for (const fs::path& p : {realHome, dir / "home-link", fs::path(linkedHome)})
      EXPECT_EQ(s.add(p.string()).error.value_or("ok").substr(0, 4), "WIDE") << r.what << " " << p;
    EXPECT_TRUE(s.list().empty());
    const std::string docs = grant(s, realHome / "Documents");
    EXPECT_EQ(code(s, docs), "DOC") << r.what;

    // A record of the real home put in the list by hand answers GONE.
    Json doc = Json::parse(test::slurp(list));
    doc.push_back({{"id", "00000000000000aa"},
                   {"name", "alice"},
                   {"bookmark", Base64::encode(*FolderBookmark::make(realHome.string()))},
                   {"added", 1}});
    std::ofstream(list, std::ios::trunc) << doc.dump();
    FolderStore fresh(list, r.wide);
    EXPECT_EQ(code(fresh, "00000000000000aa"), "GONE") << r.what;
    EXPECT_EQ(code(fresh, docs), "DOC") << r.what;
  }
  if (!roots[1].wide.empty()) {
    fs::remove_all(list.parent_path());
    FolderStore s(list, roots[1].wide);
    EXPECT_EQ(s.add(realHomes.string()).error.value_or("ok").substr(0, 4), "WIDE");  // /data/home itself
  }
}

// A folder put in place of a granted one after its first use is never
// served: every call reaches the folder through the descriptor held for it.
TEST_F(AgentStore, FolderSwappedInAfterUseIsNeverServed) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> swap;
  };
  const auto other = [](const fs::path& f) {
    fs::create_directories(f);
    std::ofstream(f / "notes.txt") << "OTHER";
    std::ofstream(f / "decoy.md") << "OTHER";
  };
  const Case cases[] = {
      {"moved away, another put in its place",
       [&](const fs::path& f) {
         fs::rename(f, dir / "moved-away");
         other(f);
       }},
      {"deleted, another put in its place",
       [&](const fs::path& f) {
         fs::remove_all(f);
         other(f);
       }},
      {"deleted", [&](const fs::path& f) { fs::remove_all(f); }},
      {"moved away", [&](const fs::path& f) { fs::rename(f, dir / "moved-away"); }},
  };
  for (const auto& c : cases) {
    const fs::path f = dir / ("case-" + std::to_string(&c - cases));
    FolderStore s(list);
    const std::string id = grantNew(s, f);
    EXPECT_EQ(code(s, id), "STP") << c.what;
    auto listed = answerOf([&](AnswerDone d) { s.listFiles(id, std::move(d)); });
    ASSERT_TRUE(listed.parsed()) << c.what;
    const auto held = s.root(id).first;  // as a worker has it when the swap comes before it runs
    ASSERT_TRUE(held);
    c.swap(f);
    EXPECT_FALSE(FolderStore::walk(*held, std::chrono::steady_clock::now() + std::chrono::seconds(30))) << c.what;
    try {
      FolderStore::load(*held, "notes.txt");
      ADD_FAILURE() << c.what << ": read";
    } catch (const FolderStore::Deny& d) {
      EXPECT_EQ(d.why, FolderStore::goneText) << c.what;
    }
    EXPECT_EQ(code(s, id), "GONE") << c.what;
    listed = answerOf([&](AnswerDone d) { s.listFiles(id, std::move(d)); });
    EXPECT_EQ(listed.error.value_or("listed").substr(0, 4), "GONE") << c.what;
    auto range = answerOf([&](AnswerDone d) { s.readRange(id, "decoy.md", 0, 1, std::move(d)); });
    EXPECT_EQ(range.error.value_or("read").substr(0, 4), "GONE") << c.what;
    EXPECT_EQ(s.list().size(), 1u) << c.what;  // kept until forgotten
    // Put back where it was granted, the folder itself is served again.
    if (fs::exists(dir / "moved-away")) {
      fs::remove_all(f);
      fs::rename(dir / "moved-away", f);
      EXPECT_EQ(code(s, id), "STP") << c.what;
    }
    EXPECT_EQ(s.forget(id), std::nullopt);
    fs::remove_all(f);
  }
}

// Swaps racing the calls, also while a walk is under way: nothing of the
// folder put in place is ever listed or read.
TEST_F(AgentStore, FolderSwappedDuringWalksAndReadsIsNeverServed) {
  for (int d = 0; d < 20; ++d) {
    fs::create_directories(folder / ("part-" + std::to_string(d)));
    for (int f = 0; f < 100; ++f)
      std::ofstream(folder / ("part-" + std::to_string(d)) / ("n" + std::to_string(f) + ".md")) << "STP";
  }
  const fs::path decoy = dir / "decoy", parked = dir / "parked";
  fs::create_directories(decoy / "part-0");
  std::ofstream(decoy / "notes.txt") << "OTHER";
  std::ofstream(decoy / "part-0" / "decoy.md") << "OTHER";
  FolderStore s(list);
  const std::string id = grant(s, folder);
  EXPECT_EQ(code(s, id), "STP");

  std::optional<test::Swapper> swapper(std::in_place, folder, decoy, parked, std::chrono::microseconds(200));
  int served = 0, leaked = 0;
  for (int i = 0; i < 300; ++i) {
    auto l = answerOf([&](AnswerDone d) { s.listFiles(id, std::move(d)); });
    if (auto v = l.parsed()) {
      ++served;
      for (const auto& f : (*v)["files"])
        if (f["path"].get<std::string>().find("decoy") != std::string::npos) ++leaked;
    }
    const std::string text = code(s, id);
    if (text == "STP") ++served;
    if (text == "OTHER") ++leaked;
  }
  swapper.reset();
  EXPECT_EQ(leaked, 0);
  EXPECT_GT(served, 0);
  EXPECT_EQ(code(s, id), "STP");
}

TEST_F(AgentStore, ManyLargeReadsQueueAndAllAnswer) {
  {
    int fd = ::open((folder / "big.pdf").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_EQ(::ftruncate(fd, 8 << 20), 0);
    ::close(fd);
  }
  FolderStore s(list);
  const std::string id = grant(s, folder);
  int answered = 0, ok = 0;
  for (int i = 0; i < 40; ++i)
    s.read(id, "big.pdf", [&](Answer a) {
      ++answered;
      auto v = a.parsed();
      if (v && (*v)["base64"].get_ref<const std::string&>().size() == ((8u << 20) + 2) / 3 * 4) ++ok;
    });
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (answered < 40 && std::chrono::steady_clock::now() < end) g_main_context_iteration(nullptr, FALSE);
  EXPECT_EQ(answered, 40);
  EXPECT_EQ(ok, 40);
}

}  // namespace
}  // namespace qvn
