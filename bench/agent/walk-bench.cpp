// Lists a tree of about 50,000 entries (the visited cap) with the folder walk
// and with `find` over the same tree, warm cache, and prints the ratio.
//   cmake --build build --target qvn-bench-agent-walk && build/bench/agent/qvn-bench-agent-walk [runs]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/ids.h"
#include "core/agent/folder-store.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
  const fs::path root = fs::temp_directory_path() / ("qvn-walk-bench-" + qvn::Rules::randomHex(4));
  // 100 folders of 510 entries: 40 listable texts and 470 files of no kind each.
  for (int d = 0; d < 100; ++d) {
    const fs::path dir = root / ("part-" + std::to_string(d)) / "notes";
    fs::create_directories(dir);
    for (int f = 0; f < 510; ++f) std::ofstream(dir / ("file-" + std::to_string(f) + (f < 40 ? ".md" : ".dat"))) << f;
  }
  const std::string real = qvn::FolderStore::realURL(root.string());
  const std::string find = "find '" + real + "' > /dev/null";

  double walkBest = 1e9, findBest = 1e9;
  std::size_t listed = 0;
  bool truncated = false;
  for (int i = 0; i < runs + 1; ++i) {  // the first round warms the cache
    auto t0 = Clock::now();
    auto l = qvn::FolderStore::walk(real, Clock::now() + std::chrono::seconds(60));
    auto t1 = Clock::now();
    if (std::system(find.c_str()) != 0) std::fprintf(stderr, "find failed\n");
    auto t2 = Clock::now();
    if (i == 0) continue;
    listed = l ? l->files.size() : 0;
    truncated = l && l->truncated;
    walkBest = std::min(walkBest, std::chrono::duration<double, std::milli>(t1 - t0).count());
    findBest = std::min(findBest, std::chrono::duration<double, std::milli>(t2 - t1).count());
  }
  std::printf("walk %.1f ms (listed %zu, truncated %s), find %.1f ms, ratio %.2f (goal <= 1.5)\n", walkBest, listed,
              truncated ? "yes" : "no", findBest, walkBest / findBest);
  std::error_code ec;
  fs::remove_all(root, ec);
  return 0;
}
