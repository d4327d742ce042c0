// Helpers of the assistant tests: waiting on the main context and looking at
// processes a stand-in tool left behind.
#pragma once

#include <glib.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>

#include "core/assistants/answer.h"

namespace qvn::test {

// Iterates the default main context until `done` holds or the time is up.
template <typename Pred>
bool waitFor(Pred done, double maxSeconds = 10) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(maxSeconds);
  while (!done() && std::chrono::steady_clock::now() < until) g_main_context_iteration(nullptr, FALSE), g_usleep(1000);
  return done();
}

// Runs `start` and iterates the default main context until it answered.
template <typename Start>
Answer waitAnswer(Start start, double maxSeconds = 30) {
  std::optional<Answer> got;
  start([&](Answer a) { got = std::move(a); });
  waitFor([&] { return got.has_value(); }, maxSeconds);
  return got.value_or(Answer::fail("test: no answer"));
}

// Alive and not a zombie.
inline bool alive(long pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

}  // namespace qvn::test
