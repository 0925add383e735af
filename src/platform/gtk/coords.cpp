/*
 * Converts between y-down root pixels and y-up frames, mirrored about a bottom edge that callers
 * take from `primaryBottom`.
 */
#include "platform/gtk/coords.h"

#include <cmath>

namespace wivo::gtk {

GdkRectangle rootFromFrame(const Frame& f, double bottom) {
  const int width = int(std::lround(f.width));
  const int height = int(std::lround(f.height));
  // Flips with the unrounded height: bottom 1080, y 10.4 and height 100.4 give 969.2, so 969.
  return GdkRectangle{int(std::lround(f.x)), int(std::lround(flipY(f.y, f.height, bottom))), width,
                      height};
}

GdkMonitor* primaryMonitor(GdkDisplay* display) {
  if (!display) return nullptr;
  if (GdkMonitor* m = gdk_display_get_primary_monitor(display)) return m;
  return gdk_display_get_n_monitors(display) > 0 ? gdk_display_get_monitor(display, 0) : nullptr;
}

double primaryBottom(GdkDisplay* display) {
  GdkMonitor* monitor = primaryMonitor(display);
  if (!monitor) return 0;
  GdkRectangle g;
  gdk_monitor_get_geometry(monitor, &g);
  // A monitor at y 200, 1080 high, gives 1280.
  return double(g.y) + g.height;
}

// `monitor` must not be null; `bottom` is the primary monitor's, whichever monitor is asked about.
Frame workareaFrame(GdkMonitor* monitor, double bottom) {
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  return frameFromRoot(area, bottom);
}

}  // namespace wivo::gtk
