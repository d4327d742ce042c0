// Where the main window opens: the saved frame when it is sane and on a
// screen, else a default size centred on the main screen.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qvn::FrameRestore {

struct Rect {
  double x = 0, y = 0, w = 0, h = 0;
  bool operator==(const Rect&) const = default;
};

struct Decision {
  // Set: use this frame as saved. Unset: `defaultSize` centred on the main screen.
  std::optional<Rect> frame;
  double defaultW = 0, defaultH = 0;
};

// `saved` is the window-state.json text (nothing when missing or unreadable);
// `screens` are the work areas in the system's order; `mainScreen` indexes them.
Decision decide(const std::optional<std::string>& saved, const std::vector<Rect>& screens, std::size_t mainScreen);

// The file text for a frame: compact JSON, keys sorted, numbers only.
std::string encode(const Rect& frame);

}  // namespace qvn::FrameRestore
