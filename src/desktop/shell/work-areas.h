// The screens' work areas, for placing a window at a saved frame.
#pragma once

#include <cstddef>
#include <vector>

#include "core/shell/frame-restore.h"

namespace qvn::WorkAreas {

struct Screens {
  std::vector<FrameRestore::Rect> areas;  // in the display's order
  std::size_t main = 0;                   // the primary monitor's index
};

Screens current();

}  // namespace qvn::WorkAreas
