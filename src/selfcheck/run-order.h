// The groups of the unit self-check in their fixed run order.
#pragma once

#include <vector>

#include "selfcheck/groups.h"

namespace qvn::SelfTest {

// Declare each group here and list it in run-order.cpp at its number.
const std::vector<GroupEntry>& runOrder();

}  // namespace qvn::SelfTest
