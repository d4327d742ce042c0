// The event lines of builds with self-check event lines: each is kept for the
// scripted self-check to read and printed as "[qvn-qa] <line>" on standard
// output. Other builds keep and print nothing.
#pragma once

#include <string>
#include <vector>

namespace qvn::QaLog {

void add(const std::string& line);
// Every line added so far, in order.
const std::vector<std::string>& events();

}  // namespace qvn::QaLog
