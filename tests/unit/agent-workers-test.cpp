// The folder workers: work stuck past its limit is answered late and its
// thread replaced, so the next work still runs.
#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "core/agent/folder-workers.h"

namespace qvn {
namespace {

using Clock = std::chrono::steady_clock;

TEST(FolderWorkers, StuckWorkIsAnsweredLateAndReplaced) {
  std::vector<std::string> answers;
  const auto start = Clock::now();
  // Both workers stuck well past their limit (a stalled mount).
  for (int i = 0; i < 2; ++i)
    FolderWorkers::run(
        [] {
          std::this_thread::sleep_for(std::chrono::seconds(4));
          return Answer::ok("slow");
        },
        0.3, Answer::fail("LATE"), [&](Answer a) { answers.push_back(a.error.value_or("ok")); });
  FolderWorkers::run([] { return Answer::ok("quick"); }, 5, Answer::fail("LATE"),
                     [&](Answer a) { answers.push_back(a.value ? a.value->get<std::string>() : "none"); });
  while (answers.size() < 3 && Clock::now() - start < std::chrono::seconds(10))
    g_main_context_iteration(nullptr, FALSE);
  const auto took = Clock::now() - start;
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(std::count(answers.begin(), answers.end(), "LATE"), 2);
  EXPECT_EQ(std::count(answers.begin(), answers.end(), "quick"), 1);
  EXPECT_LT(took, std::chrono::seconds(3));  // nobody waited for the stuck work
}

}  // namespace
}  // namespace qvn
