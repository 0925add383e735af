#pragma once

#include <gdk/gdk.h>

#include <optional>
#include <vector>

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

// An output as the compositor announces it: its place in its layout, its current mode in pixels,
// its scale, and whether it is turned by a quarter (its layout's width is then the mode's height).
struct OutputPixels {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  int scale = 1;
  bool turned = false;
};

// `rect` (a monitor's geometry or work area as GDK reports them) in the units of the windows on
// that monitor, which the compositor's sizes for them count in. A compositor whose layout is in
// pixels (mutter's default) has GTK 3 report a monitor at its size in pixels, while a window at
// scale 2 there counts in halves of them: such a monitor's geometry is its mode's size at a scale
// above 1, and its rectangles shrink by the scale towards the monitor's origin. A layout in the
// windows' units (logical pixels) never has that size at such a scale, and is kept.
GdkRectangle toWindowScale(const GdkRectangle& rect, const GdkRectangle& geometry,
                           const std::vector<OutputPixels>& outputs);

// The monitor's geometry and work area in root coordinates: the origin where GDK has it, the
// extent in the units of the windows on the monitor.
GdkRectangle monitorGeometry(GdkMonitor* monitor);
GdkRectangle monitorWorkarea(GdkMonitor* monitor);

// A monitor's work area as a y-up frame.
Frame workareaFrame(GdkMonitor* monitor, double bottom);

}  // namespace wivo::gtk
