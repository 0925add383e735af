/*
 * Computes window frames purely from the arguments, keeping no state between calls. The test for a
 * maximised frame is also applied to a restored one, which is reduced if it would still pass.
 * Resizes measure from the frame at the drag's start. The y axis points up: y is the bottom edge,
 * maxY the top.
 */
#include "window/rahmen.h"

#include <algorithm>
#include <cmath>

namespace wivo {
namespace {

// a when a >= m, else m: unlike std::max a NaN gives the minimum instead of passing through.
double atLeast(double a, double m) { return a >= m ? a : m; }

// The comparison is strict: a difference of exactly 2 is too far, and so is a NaN.
bool nah(double a, double b) { return std::fabs(a - b) < kMaxTolerance; }

}  // namespace

bool fillsVisible(const Frame& visible, const Frame& rahmen) {
  return nah(visible.x, rahmen.x) && nah(visible.y, rahmen.y) && nah(visible.width, rahmen.width) &&
         nah(visible.height, rahmen.height);
}

Frame centredRahmen(const Frame& visible) {
  const double width = std::min(visible.width, kNormalGroesse.width);
  const double height = std::min(visible.height, kNormalGroesse.height);
  return Frame{visible.midX() - width / 2, visible.midY() - height / 2, width, height};
}

Frame restoredRahmen(const std::optional<Frame>& normal, const Frame& visible) {
  Frame r = normal ? *normal : centredRahmen(visible);
  // A frame recorded on another screen comes back centred on this one, where the window is.
  const bool hier = r.midX() >= visible.x && r.midX() <= visible.maxX() && r.midY() >= visible.y &&
                    r.midY() <= visible.maxY();
  if (!hier) {
    r.x = visible.midX() - r.width / 2;
    r.y = visible.midY() - r.height / 2;
  }
  if (r.width > visible.width || r.height > visible.height) {
    r.width = std::min(r.width, visible.width);
    r.height = std::min(r.height, visible.height);
    // Shrinking first keeps the upper bound from falling below the lower one, which std::clamp
    // requires.
    r.x = std::clamp(r.x, visible.x, visible.maxX() - r.width);
    r.y = std::clamp(r.y, visible.y, visible.maxY() - r.height);
  }
  if (fillsVisible(visible, r)) {
    // On a 1280 × 800 visible frame at the origin the default size ends as 1024 × 640 at (128,
    // 80).
    const double width = std::round(visible.width * kSmallerShare);
    const double height = std::round(visible.height * kSmallerShare);
    r = Frame{visible.x + std::round((visible.width - width) / 2),
              visible.y + std::round((visible.height - height) / 2), width, height};
  }
  return r;
}

Frame edgesRahmen(const Frame& start, std::string_view edge, double dx, double dy, Size minimum) {
  const bool known = edge == "r" || edge == "l" || edge == "o" || edge == "u" || edge == "ro" ||
                     edge == "ru" || edge == "lo" || edge == "lu";
  if (!known) return start;

  // A single letter is both front and back, so "r" sets no vertical flag and "o" no horizontal
  // one.
  const bool right = edge.front() == 'r';
  const bool links = edge.front() == 'l';
  const bool top = edge.back() == 'o';
  const bool bottom = edge.back() == 'u';

  // std::min keeps `minimum` where the start size is not a number.
  const Size stop{std::min(minimum.width, start.width), std::min(minimum.height, start.height)};
  Frame r = start;
  if (right) r.width = atLeast(start.width + dx, stop.width);
  if (links) {
    r.width = atLeast(start.width - dx, stop.width);
    // Derived from the stopped width, not from dx, so the right edge holds still once the minimum
    // is reached.
    r.x = start.maxX() - r.width;
  }
  if (top) r.height = atLeast(start.height + dy, stop.height);
  if (bottom) {
    r.height = atLeast(start.height - dy, stop.height);
    r.y = start.maxY() - r.height;
  }
  return r;
}

bool underSolveThreshold(double dx, double dy) {
  return std::fabs(dx) < kSolveThreshold && std::fabs(dy) < kSolveThreshold;
}

Frame solvedRahmen(const Frame& start, Point handle, Point pointer, Size groesse) {
  // With start x 0 and width 1000, a handle at 250 gives 0.25; an 800 wide frame pulled to 300
  // then begins at 100. The floor of 1 avoids dividing by zero.
  const double share = (handle.x - start.x) / atLeast(start.width, 1);
  const double dy = pointer.y - handle.y;
  return Frame{pointer.x - groesse.width * share, start.maxY() - groesse.height + dy, groesse.width,
               groesse.height};
}

}  // namespace wivo
