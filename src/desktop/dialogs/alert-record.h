// The alerts a QA-log build records instead of showing them.
#pragma once

#include <string>
#include <vector>

namespace qvn::AlertRecord {

// From now on a notice becomes the line "<title>: <message>" and the event
// line "dialog <title>" instead of a window.
void recordNotices();

void add(std::string line);
const std::vector<std::string>& lines();

}  // namespace qvn::AlertRecord
