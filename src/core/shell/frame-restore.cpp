/*
 * Decides between a saved window frame and a default size. The saved text must parse, be at least
 * 400 by 300 and overlap one screen enough; failing any of these leaves the frame unset and sizes
 * the window from the main screen.
 */
#include "core/shell/frame-restore.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace qvn::FrameRestore {
namespace {

std::optional<Rect> parseRect(const std::string& text) {
  auto j = nlohmann::json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  // One value that is not a number, even under an unknown key, rejects the record, so the get
  // calls below cannot throw.
  for (const auto& [k, v] : j.items())
    if (!v.is_number()) return std::nullopt;
  for (const char* k : {"x", "y", "w", "h"})
    if (!j.contains(k)) return std::nullopt;
  return Rect{j["x"].get<double>(), j["y"].get<double>(), j["w"].get<double>(), j["h"].get<double>()};
}

// The overlap is negative when the two lie apart. A window at x 1850 on a screen ending at 1920
// shows 70 across, under 120, and is refused.
bool overlapsEnough(const Rect& a, const Rect& b) {
  double w = std::min(a.x + a.w, b.x + b.w) - std::max(a.x, b.x);
  double h = std::min(a.y + a.h, b.y + b.h) - std::max(a.y, b.y);
  return w >= 120 && h >= 80;
}

}  // namespace

Decision decide(const std::optional<std::string>& saved, const std::vector<Rect>& screens, std::size_t mainScreen) {
  Decision d;
  if (saved) {
    if (auto r = parseRect(*saved); r && r->w >= 400 && r->h >= 300) {
      for (const auto& s : screens) {
        if (overlapsEnough(s, *r)) {
          d.frame = *r;
          return d;
        }
      }
    }
  }
  // An index out of range falls back to the first screen. With no screens, 1480 by 940 less the
  // margin of 40 gives exactly 1440 by 900.
  Rect main = screens.empty() ? Rect{0, 0, 1480, 940} : screens[mainScreen < screens.size() ? mainScreen : 0];
  d.defaultW = std::min(main.w - 40, 1440.0);
  d.defaultH = std::min(main.h - 40, 900.0);
  return d;
}

std::string encode(const Rect& f) {
  nlohmann::json j = {{"h", f.h}, {"w", f.w}, {"x", f.x}, {"y", f.y}};
  return j.dump();
}

}  // namespace qvn::FrameRestore
