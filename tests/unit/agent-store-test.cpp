// The granted-folder store: its list file, its folder records and what
// resolves after the folder was tampered with.
#include <fcntl.h>
#include <glib.h>
#include <unistd.h>
#include <sys/stat.h>

#include <chrono>

#include "base/base64.h"
#include "core/agent/folder-bookmark.h"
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
  for (const auto& part : fs::path(dir.filename()))
    EXPECT_EQ(text.find(part.string()), std::string::npos);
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
      {"replaced by a link", [&](const fs::path& f) {
         fs::rename(f, dir / "moved-away");
         fs::create_symlink(dir / "moved-away", f);
       }},
      {"replaced by another folder", [&](const fs::path& f) {
         fs::rename(f, dir / "old-one");
         fs::create_directories(f);
         std::ofstream(f / "notes.txt") << "OTHER";
       }},
      {"renamed", [&](const fs::path& f) { fs::rename(f, dir / "renamed-one"); }},
      {"deleted", [&](const fs::path& f) { fs::remove_all(f); }},
  };
  for (const auto& c : cases) {
    const fs::path f = dir / ("case-" + std::to_string(&c - cases));
    fs::create_directories(f);
    std::ofstream(f / "notes.txt") << "STP";
    FolderStore s(list);
    const std::string id = grant(s, f);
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
  fs::create_directories(list);  // a folder where the file should be
  FolderStore s(list);
  EXPECT_EQ(s.add(folder.string()).error, "SAVE: フォルダの一覧を保存できませんでした");
  EXPECT_TRUE(s.list().empty());
}

TEST_F(AgentStore, MalformedListsStartEmpty) {
  fs::create_directories(list.parent_path());
  for (const char* text : {"{}", "[{\"id\":\"a\",\"name\":\"n\",\"bookmark\":\"\"}]",
                           "[{\"id\":\"a\",\"name\":\"n\",\"bookmark\":\"!!\",\"added\":1}]", "[1]", "not json"}) {
    std::ofstream(list) << text;
    EXPECT_TRUE(FolderStore(list).list().empty()) << text;
    EXPECT_EQ(test::slurp(list), text);  // left alone
  }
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
