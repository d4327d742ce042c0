// The record of a restore under way, and the question it raises at start.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "test-support.h"

#include "core/backup/unfinished-restore.h"

namespace qvn::Backup {
namespace {
namespace fs = std::filesystem;

class UnfinishedTest : public test::TempDir {
 protected:
  fs::path file() const { return dir / "restore-underway.txt"; }
  void put(const std::string& text) const { std::ofstream(file(), std::ios::binary) << text; }
};

TEST_F(UnfinishedTest, MarkedSafetyCopyIsFoundUntilCleared) {
  const UnfinishedRestore r(file());
  EXPECT_EQ(r.pending(), std::nullopt);
  for (const char* name : {"qvn-pre-restore-20261006T012233123Z.json", "qvn-pre-import-20261006T012233123Z.json"}) {
    r.mark(name);
    EXPECT_EQ(fs::status(file()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(r.pending(), std::optional<std::string>(name));
    EXPECT_EQ(UnfinishedRestore(file()).pending(), std::optional<std::string>(name)) << "read afresh";
  }
  r.clear();
  EXPECT_EQ(r.pending(), std::nullopt);
  EXPECT_FALSE(fs::exists(file()));
}

TEST_F(UnfinishedTest, ADamagedRecordIsDroppedAndNamesNothing) {
  const UnfinishedRestore r(file());
  for (const std::string& text :
       {std::string(""), std::string("garbage"), std::string("../qvn-pre-restore-20261006T012233123Z.json"),
        std::string("qvn-manual-20261006T012233123Z.json"), std::string(8192, 'x')}) {
    put(text);
    EXPECT_EQ(r.pending(), std::nullopt) << text.substr(0, 40);
    EXPECT_FALSE(fs::exists(file())) << text.substr(0, 40);
  }
  fs::create_symlink(dir / "elsewhere", file());
  EXPECT_EQ(r.pending(), std::nullopt);
  EXPECT_FALSE(fs::exists(fs::symlink_status(file())));
}

TEST_F(UnfinishedTest, TheQuestionNamesTheSafetyCopyByItsLabel) {
  const Info restore{"qvn-pre-restore-20261006T012233123Z.json", Kind::preRestore, "20261006T012233123Z", 1024};
  const Info import{"qvn-pre-import-20261006T012233123Z.json", Kind::preImport, "20261006T012233123Z", 2049};
  EXPECT_EQ(UnfinishedRestore::title(Kind::preRestore), "バックアップから戻す");
  EXPECT_EQ(UnfinishedRestore::title(Kind::preImport), "移行");
  const std::string q = UnfinishedRestore::question(restore);
  EXPECT_NE(q.find("前回の「バックアップから戻す」は最後まで終わらなかった"), std::string::npos) << q;
  EXPECT_NE(q.find("「" + restore.label() + "」"), std::string::npos) << q;
  EXPECT_NE(UnfinishedRestore::question(import).find("前回の移行"), std::string::npos);
  EXPECT_NE(UnfinishedRestore::question(import).find("移行前の控え・3KB"), std::string::npos);
}

}  // namespace
}  // namespace qvn::Backup
