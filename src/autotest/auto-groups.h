// The scripted self-check's scenario groups, in the order of the run.
#pragma once

#include <vector>

#include "autotest/auto-test.h"

namespace qvn::AutoTest {

struct Group {
  const char* letter;
  Task<> (*body)(Run&);
};

// Each group runs to its end before the next starts; group e stops the QA
// server and comes last.
const std::vector<Group>& groups();

}  // namespace qvn::AutoTest
