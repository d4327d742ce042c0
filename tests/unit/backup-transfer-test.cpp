/*
 * Feeds readTransfer good, foreign, malformed and unreadable paths and checks the code each one
 * gets. The result holds either a text or a code, and anything that is not a readable regular file
 * ends as FORMAT.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "test-support.h"

#include "core/backup/backup-kind.h"
#include "core/backup/snapshot-read.h"

namespace qvn::Backup {
namespace {
namespace fs = std::filesystem;

const std::string transferOrigin = "https://example.test";
const std::string good =
    "{\"format\":\"quorvani-storage-snapshot/1\",\"origin\":\"https://example.test\",\"localStorage\":{}}";

class TransferTest : public test::TempDir {
 protected:
  fs::path root;
  void SetUp() override {
    TempDir::SetUp();
    root = dir;
  }
  // The stream is a temporary, so the bytes are flushed and the file closed before the path is
  // returned.
  fs::path file(const std::string& name, const std::string& bytes) {
    std::ofstream(root / name, std::ios::binary) << bytes;
    return root / name;
  }
};

TEST_F(TransferTest, Codes) {
  fs::path big = file("big.json", "");
  fs::resize_file(big, maxBytes + 1);
  fs::path fifo = root / "fifo.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);  // nobody writes: a blocking open would hang
  fs::create_directory(root / "dir.json");
  // The target does not exist yet; the first row below creates it before any path is read.
  fs::create_symlink(root / "good.json", root / "link.json");

  // A link is followed here, unlike in the store's folder. /dev/zero never ends, yet it gives
  // FORMAT and not TOO_LARGE.
  const std::pair<fs::path, std::optional<std::string>> rows[] = {
      {file("good.json", good), std::nullopt},
      {root / "link.json", std::nullopt},
      {file("other.json", "{\"format\":\"quorvani-storage-snapshot/1\",\"origin\":\"http://127.0.0.1:1\"}"), "ORIGIN"},
      {file("hello.json", "hello"), "FORMAT"},
      {file("latin1.json", "{\"format\":\"quorvani-storage-snapshot/1\",\"x\":\"\xe9\"}"), "FORMAT"},
      {big, "TOO_LARGE"},
      {fifo, "FORMAT"},
      {root / "dir.json", "FORMAT"},
      {root / "missing.json", "FORMAT"},
      {"/dev/zero", "FORMAT"},
  };
  for (const auto& [path, code] : rows) {
    auto r = readTransfer(path, transferOrigin);
    EXPECT_EQ(r.code, code) << path;
    EXPECT_EQ(r.text.has_value(), !code) << path;
  }
  EXPECT_EQ(readTransfer(root / "good.json", transferOrigin).text, good);
}

}  // namespace
}  // namespace qvn::Backup
