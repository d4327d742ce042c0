// A writer killed at random points must leave only whole backups behind.
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <random>
#include <string>

#include <gtest/gtest.h>

#include "core/backup/backup-store.h"
#include "test-support.h"

namespace qvn::Backup {
namespace {

const std::string crashOrigin = "https://example.test";
constexpr std::int64_t base = 1791248400LL * 1000;

// A snapshot whose whole content follows from its sequence number, so a
// torn or mixed file cannot pass for a real one.
std::string snapshot(int seq) {
  std::size_t pad = 64 * 1024 + static_cast<std::size_t>(seq % 17) * 48 * 1024;
  return "{\"format\":\"quorvani-storage-snapshot/1\",\"origin\":\"" + crashOrigin +
         "\",\"seq\":" + std::to_string(seq) + ",\"pad\":\"" + std::string(pad, static_cast<char>('a' + seq % 26)) +
         "\"}";
}

std::optional<int> seqOf(const std::string& text) {
  auto at = text.find("\"seq\":");
  if (at == std::string::npos) return std::nullopt;
  return std::atoi(text.c_str() + at + 6);
}

class CrashTest : public test::TempDir {};

TEST_F(CrashTest, KilledWritersLeaveWholeBackupsOrNothing) {
  Store store(dir / "backups");
  // Older generations that no automatic write may touch.
  std::vector<std::pair<std::string, std::string>> older;
  for (int k = 0; k < 3; ++k) {
    std::string text = snapshot(100000 + k);
    older.emplace_back(store.write(text, Kind::manual, base + k).name, text);
  }
  std::string imported = snapshot(200000);
  older.emplace_back(store.write(imported, Kind::preImport, base).name, imported);
  for (int k = 0; k < 7; ++k) store.write(snapshot(k), Kind::automatic, base + k * 1000);

  std::mt19937 rng(20261006);
  std::uniform_int_distribution<int> delayUs(0, 25000);
  int seq = 1000;
  int tornRounds = 0;  // kills that landed inside a write
  constexpr int rounds = 120;
  for (int round = 0; round < rounds; ++round) {
    const int first = seq;
    seq += 1000;
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      Store s(dir / "backups");
      for (int i = first;; ++i) {
        try {
          s.write(snapshot(i), Kind::automatic, base + static_cast<std::int64_t>(i) * 1000);
        } catch (...) {
        }
      }
    }
    struct timespec pause {
      0, delayUs(rng) * 1000L
    };
    ::nanosleep(&pause, nullptr);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);

    SCOPED_TRACE("round " + std::to_string(round));
    int autos = 0;
    for (const auto& e : store.list()) {
      auto text = store.read(e.name);
      ASSERT_TRUE(text) << e.name;
      auto n = seqOf(*text);
      ASSERT_TRUE(n) << e.name;
      EXPECT_EQ(*text, snapshot(*n)) << e.name;
      autos += e.kind == Kind::automatic;
    }
    EXPECT_GE(autos, keep(Kind::automatic));
    for (const auto& e : std::filesystem::directory_iterator(store.dir()))
      tornRounds += e.path().filename().string().ends_with(".tmp");
    for (const auto& [name, text] : older) EXPECT_EQ(store.read(name), text) << name;
  }
  RecordProperty("torn_rounds", tornRounds);
  EXPECT_GT(tornRounds, 0);
  // The next whole write clears whatever temporary file a kill left.
  store.write(snapshot(1), Kind::manual, base + 10'000'000'000LL);
  for (const auto& e : std::filesystem::directory_iterator(store.dir()))
    EXPECT_FALSE(e.path().filename().string().ends_with(".tmp")) << e.path();
}

}  // namespace
}  // namespace qvn::Backup
