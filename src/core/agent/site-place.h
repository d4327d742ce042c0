// Where a docked site view goes: the page's rectangle in page points, scaled
// by the main view's zoom and clipped to the main view.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <variant>

namespace qvn::SitePlace {

struct Rect {
  double x = 0, y = 0, w = 0, h = 0;
};

// Narrowest and lowest a placed view may be, in page points and view points.
inline constexpr double minSide = 120;
// The refusal of a place that does not lie on the page's view.
inline constexpr const char* outsideText = "RECT: 置き場が画面の外です";

// The clipped rectangle in view points (y from the top), or the refusal text:
// "RECT: 置き場の形が正しくありません" for a missing, non-number or
// non-finite key or a side under 120; "RECT: 置き場が画面の外です" when less
// than 120 × 120 of it lies inside `bounds`.
std::variant<Rect, std::string> dock(const nlohmann::json& rect, double zoom, const Rect& bounds);

}  // namespace qvn::SitePlace
