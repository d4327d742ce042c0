// Writes a snapshot of about 150 MB with the backup store and compares the
// time with `cp` of the same bytes followed by an fsync of the copy (`sync
// FILE`). Also times the snapshot check alone. Prints ratios; not a test.
//
//   qvn-bench-backup-store [folder on the disk to measure] [rounds]
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

double seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void dropCaches() {
  // Only helps as root; harmless otherwise.
  std::system("sync; (echo 3 > /proc/sys/vm/drop_caches) 2>/dev/null");
}

}  // namespace

int main(int argc, char** argv) {
  fs::path base = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "qvn-bench-backup";
  int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  std::error_code ec;
  fs::remove_all(base, ec);
  fs::create_directories(base);

  const std::string text = makeSnapshot(150u * 1024 * 1024 - 64 * 1024);
  const fs::path source = base / "source.json";
  { std::ofstream(source, std::ios::binary) << text; }
  std::printf("snapshot: %zu bytes (%.1f MiB)\n", text.size(), text.size() / 1048576.0);

  std::vector<double> store, copy, check;
  for (int r = 0; r < rounds; ++r) {
    qvn::Backup::Store s(base / ("store-" + std::to_string(r)));
    dropCaches();
    auto t0 = Clock::now();
    s.write(text, qvn::Backup::Kind::manual, 1791248400000LL + r);
    auto t1 = Clock::now();
    store.push_back(seconds(t0, t1));

    const fs::path target = base / ("copy-" + std::to_string(r) + ".json");
    dropCaches();
    std::string cmd = "cp '" + source.string() + "' '" + target.string() + "' && sync '" + target.string() + "'";
    t0 = Clock::now();
    if (std::system(cmd.c_str()) != 0) {
      std::fprintf(stderr, "cp or sync failed\n");
      return 1;
    }
    t1 = Clock::now();
    copy.push_back(seconds(t0, t1));

    t0 = Clock::now();
    auto code = qvn::Backup::validate(text, origin);
    t1 = Clock::now();
    if (code) {
      std::fprintf(stderr, "bench snapshot refused: %s\n", code->c_str());
      return 1;
    }
    check.push_back(seconds(t0, t1));
  }
  const double ms = median(store), mc = median(copy), mv = median(check);
  std::printf("store write (median of %d): %.3f s\n", rounds, ms);
  std::printf("cp + fsync  (median of %d): %.3f s\n", rounds, mc);
  std::printf("snapshot check           : %.3f s (%.0f MiB/s)\n", mv, text.size() / 1048576.0 / mv);
  std::printf("ratio store / (cp+fsync) : %.2f (goal <= 1.5)\n", ms / mc);
  fs::remove_all(base, ec);
  return 0;
}
