// Writes a snapshot of about 150 MB with the backup store and compares the
// time with a plain write + fsync of the same bytes from memory into a new
// file on the same disk, the pairs alternating in order. Also times the
// snapshot check alone. Prints ratios; not a test.
//
//   qvn-bench-backup-store [folder on the disk to measure] [rounds]
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/backup/backup-store.h"
#include "core/backup/snapshot-check.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

const std::string origin = "https://bench.example";

// A snapshot shaped like the page's: many records of mixed text.
std::string makeSnapshot(std::size_t target) {
  std::mt19937 rng(7);
  const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ";
  std::string s = "{\"format\":\"quorvani-storage-snapshot/1\",\"origin\":\"" + origin +
                  "\",\"localStorage\":{},\"indexedDB\":[{\"name\":\"bench\",\"version\":1,\"stores\":[{\"name\":\"s\","
                  "\"keyPath\":\"id\",\"autoIncrement\":false,\"indexes\":[],\"records\":[";
  s.reserve(target + 4096);
  for (int id = 0; s.size() < target - 1024; ++id) {
    if (id) s += ',';
    s += "{\"k\":" + std::to_string(id) + ",\"v\":{\"id\":" + std::to_string(id) + ",\"text\":\"";
    for (int i = 0; i < 4000; ++i) s += alphabet[rng() % (sizeof alphabet - 1)];
    s += "\\u3042\\n\"}}";
  }
  s += "]}]}]}";
  return s;
}

double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The floor any durable write of these bytes has: one write(2) from memory and
// an fsync, into a new file.
bool writeAndSync(const fs::path& target, const std::string& bytes) {
  const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  const bool ok = done == bytes.size() && ::fsync(fd) == 0;
  return ::close(fd) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path base = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "qvn-bench-backup";
  int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  std::error_code ec;
  fs::remove_all(base, ec);
  fs::create_directories(base);

  const std::string text = makeSnapshot(150u * 1024 * 1024 - 64 * 1024);
  std::printf("snapshot: %zu bytes (%.1f MiB)\n", text.size(), text.size() / 1048576.0);

  std::vector<double> store, plain, check;
  for (int r = 0; r < rounds; ++r) {
    // Alternating which goes first, so neither always meets the disk after the other's flush.
    for (int turn = 0; turn < 2; ++turn) {
      if ((turn == 0) == (r % 2 == 0)) {
        qvn::Backup::Store s(base / ("store-" + std::to_string(r)));
        const auto t0 = Clock::now();
        s.write(text, qvn::Backup::Kind::manual, 1791248400000LL + r);
        store.push_back(seconds(t0, Clock::now()));
      } else {
        const auto t0 = Clock::now();
        if (!writeAndSync(base / ("plain-" + std::to_string(r) + ".json"), text)) {
          std::fprintf(stderr, "write + fsync failed\n");
          return 1;
        }
        plain.push_back(seconds(t0, Clock::now()));
      }
    }

    const auto t0 = Clock::now();
    auto code = qvn::Backup::validate(text, origin);
    const auto t1 = Clock::now();
    if (code) {
      std::fprintf(stderr, "bench snapshot refused: %s\n", code->c_str());
      return 1;
    }
    check.push_back(seconds(t0, t1));
  }
  const double ms = median(store), mc = median(plain), mv = median(check);
  std::printf("store write    (median of %d): %.3f s\n", rounds, ms);
  std::printf("write + fsync  (median of %d): %.3f s\n", rounds, mc);
  std::printf("snapshot check           : %.3f s (%.0f MiB/s)\n", mv, text.size() / 1048576.0 / mv);
  std::printf("ratio store / (write+fsync): %.2f (goal <= 1.5)\n", ms / mc);
  fs::remove_all(base, ec);
  return 0;
}
