#include "core/agent/site-place.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <nlohmann/json.hpp>

namespace qvn::SitePlace {
namespace {

constexpr const char* kShape = "RECT: 置き場の形が正しくありません";

std::optional<double> rectNumber(const nlohmann::json& rect, const char* key) {
  auto it = rect.find(key);
  if (it == rect.end() || !it->is_number()) return std::nullopt;
  double v = it->get<double>();
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

}  // namespace

std::variant<Rect, std::string> dock(const nlohmann::json& rect, double zoom, const Rect& bounds) {
  if (!rect.is_object()) return std::string(kShape);
  auto x = rectNumber(rect, "x"), y = rectNumber(rect, "y"), w = rectNumber(rect, "w"), h = rectNumber(rect, "h");
  if (!x || !y || !w || !h || *w < minSide || *h < minSide) return std::string(kShape);
  // GTK widgets count y from the top, as the page does.
  double left = zoom * *x, top = zoom * *y;
  double right = left + zoom * *w, bottom = top + zoom * *h;
  double cl = std::max(left, bounds.x), ct = std::max(top, bounds.y);
  double cr = std::min(right, bounds.x + bounds.w), cb = std::min(bottom, bounds.y + bounds.h);
  // Huge values overflow to infinity: such a rectangle is off the view too.
  if (!std::isfinite(cl) || !std::isfinite(ct) || !std::isfinite(cr) || !std::isfinite(cb) || cr - cl < minSide ||
      cb - ct < minSide)
    return std::string(outsideText);
  return Rect{cl, ct, cr - cl, cb - ct};
}

}  // namespace qvn::SitePlace
