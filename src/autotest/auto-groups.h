// The scripted self-check's scenario groups, in the order of the run.
#pragma once

#include <vector>

#include "autotest/auto-test.h"

namespace qvn::AutoTest {

// A group is named by its topic; its check names and notes start with its
// letter ("a_bridge_present"), as do those of its page side in tests/qa.
struct Group {
  const char* letter;
  Task<> (*body)(Run&);
};

// Each group runs to its end before the next starts; offlinePage stops the QA
// server and comes last.
const std::vector<Group>& groups();

}  // namespace qvn::AutoTest
