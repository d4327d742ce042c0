// Lists a tree of about 50,000 entries (the visited cap) with the folder walk
// and builds its reply as the bridge gets it, against `find` printing the
// size and time of the same files (so it reads their status) started
// directly, warm cache, in alternating order; prints the medians and ratios.
//   cmake --build build --target qvn-bench-agent-walk && build/bench/agent/qvn-bench-agent-walk [runs]
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/ids.h"
#include "core/agent/folder-store.h"

extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// find ROOT -type f -name '*.md' -printf "%p %s %T@\n" > /dev/null, no shell
// between: like the walk, it looks at every entry and reads the status of the
// files it prints.
bool runFind(const std::string& root) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  std::string format = "%p %s %T@\\n";
  char* argv[] = {const_cast<char*>("find"),
                  const_cast<char*>(root.c_str()),
                  const_cast<char*>("-type"),
                  const_cast<char*>("f"),
                  const_cast<char*>("-name"),
                  const_cast<char*>("*.md"),
                  const_cast<char*>("-printf"),
                  format.data(),
                  nullptr};
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, "find", &fa, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return false;
  int status = 0;
  return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  const fs::path root = fs::temp_directory_path() / ("qvn-walk-bench-" + qvn::Ids::randomHex(4));
  // 100 folders of 510 entries: 40 listable texts and 470 files of no kind each.
  for (int d = 0; d < 100; ++d) {
    const fs::path dir = root / ("part-" + std::to_string(d)) / "notes";
    fs::create_directories(dir);
    for (int f = 0; f < 510; ++f) std::ofstream(dir / ("file-" + std::to_string(f) + (f < 40 ? ".md" : ".dat"))) << f;
  }
  const std::string real = qvn::FolderStore::realURL(root.string());

  std::vector<double> walks, replies, finds;
  std::size_t listed = 0, replyBytes = 0;
  bool truncated = false, findFailed = false;
  for (int i = 0; i <= runs; ++i) {  // round 0 warms the cache and is not counted
    const auto ours = [&] {
      const auto t0 = Clock::now();
      auto l = qvn::FolderStore::walk(real, Clock::now() + std::chrono::seconds(60));
      const auto t1 = Clock::now();
      listed = l ? l->files.size() : 0;
      truncated = l && l->truncated;
      const auto reply =
          qvn::Answer::okText(qvn::FolderStore::listReply(real, l ? std::move(*l) : qvn::FolderStore::Listed{}));
      const auto t2 = Clock::now();
      replyBytes = reply.valueText ? reply.valueText->size() : 0;
      if (i > 0) {
        walks.push_back(ms(t1 - t0));
        replies.push_back(ms(t2 - t0));
      }
    };
    const auto theirs = [&] {
      const auto t0 = Clock::now();
      if (!runFind(real)) findFailed = true;
      if (i > 0) finds.push_back(ms(Clock::now() - t0));
    };
    if (i % 2) {
      ours();
      theirs();
    } else {
      theirs();
      ours();
    }
  }
  if (findFailed) std::fprintf(stderr, "find failed\n");
  const double w = median(walks), r = median(replies), f = median(finds);
  std::printf(
      "medians of %d: walk %.1f ms, walk+reply %.1f ms (listed %zu, truncated %s, reply %zu bytes), "
      "find %.1f ms\n",
      runs, w, r, listed, truncated ? "yes" : "no", replyBytes, f);
  std::printf("ratio walk/find %.2f, walk+reply/find %.2f (goal <= 1.5)\n", w / f, r / f);
  std::error_code ec;
  fs::remove_all(root, ec);
  return 0;
}
