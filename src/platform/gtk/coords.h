#pragma once

#include <gdk/gdk.h>

#include <optional>

#include "platform/types.h"

namespace wivo::gtk {

// The only place where the desktop's y-down root coordinates (origin at the top left of the
// root window) meet the host's y-up frames (origin at the lower left of the primary screen).
// `bottom` is the y-down coordinate of the primary monitor's bottom edge; both directions are
// the same reflection about it: y_up = bottom - (y_down + height).

inline double flipY(double y, double height, double bottom) { return bottom - (y + height); }

inline Frame frameFromRoot(const GdkRectangle& r, double bottom) {
  return Frame{double(r.x), flipY(r.y, r.height, bottom), double(r.width), double(r.height)};
}

// Rounds to whole pixels, since X positions and sizes windows in integers.
GdkRectangle rootFromFrame(const Frame& f, double bottom);

inline Point pointFromRoot(double x, double y, double bottom) {
  return Point{x, flipY(y, 0, bottom)};
}

// The bottom edge of the primary monitor (the first monitor when none is marked primary), in
// root coordinates; 0 when there is no monitor at all.
double primaryBottom(GdkDisplay* display);

// The primary monitor, or the first one; nullptr when there is none.
GdkMonitor* primaryMonitor(GdkDisplay* display);

// A monitor's work area as a y-up frame.
Frame workareaFrame(GdkMonitor* monitor, double bottom);

}  // namespace wivo::gtk
