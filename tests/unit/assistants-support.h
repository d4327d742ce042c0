// Helpers of the assistant tests: waiting for an answer and looking at
// processes a stand-in tool left behind.
#pragma once

#include <glib.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>

#include "core/assistants/answer.h"
#include "test-support.h"

namespace qvn::test {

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
