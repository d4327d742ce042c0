// Shared test fixtures: a private temporary folder per test, a bounded
// wait that keeps the main context running, and a racing folder swap.
#pragma once

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "base/ids.h"

namespace qvn::test {

class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() / ("qvn-test-" + Ids::randomHex(8));
    std::filesystem::create_directories(dir);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(dir, ec);
  }
  std::filesystem::path dir;
};

// Iterates the default main context until `done` holds or the time is up;
// answers `done()`. Never a fixed sleep: it ends as soon as `done` holds.
template <typename Pred>
bool waitFor(Pred done, double maxSeconds = 10) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(maxSeconds);
  while (!done() && std::chrono::steady_clock::now() < until) {
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
  }
  return done();
}

// Swaps what lies at `place` with `spare` over and over on a thread of its
// own (the one at `place` waits at `parked`), until it goes out of scope;
// then `place` holds what it held at first again.
class Swapper {
 public:
  Swapper(std::filesystem::path place, std::filesystem::path spare, std::filesystem::path parked,
          std::chrono::microseconds pause = std::chrono::microseconds(0))
      : place_(std::move(place)), spare_(std::move(spare)), parked_(std::move(parked)) {
    thread_ = std::thread([this, pause] {
      bool swapped = false;
      while (!stop_) {
        flip(swapped);
        swapped = !swapped;
        if (pause.count()) std::this_thread::sleep_for(pause);
      }
      if (swapped) flip(true);
    });
  }
  ~Swapper() {
    stop_ = true;
    thread_.join();
  }
  Swapper(const Swapper&) = delete;
  Swapper& operator=(const Swapper&) = delete;

 private:
  void flip(bool back) {
    if (!back) {
      ::rename(place_.c_str(), parked_.c_str());
      ::rename(spare_.c_str(), place_.c_str());
    } else {
      ::rename(place_.c_str(), spare_.c_str());
      ::rename(parked_.c_str(), place_.c_str());
    }
  }
  std::filesystem::path place_, spare_, parked_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace qvn::test
