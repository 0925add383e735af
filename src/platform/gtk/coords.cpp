/*
 * Converts desktop frames to GDK root rectangles and back, and brings monitor rectangles to window
 * scale. The vertical axis is flipped using `bottom`, which the primary monitor's lower edge
 * supplies. Monitor geometry and work areas share one correction based on the Wayland outputs.
 */
#include "platform/gtk/coords.h"

#include <cmath>

#include "platform/gtk/wayland_outputs.h"

namespace wivo::gtk {

GdkRectangle rootFromFrame(const Frame& f, double bottom) {
  const int width = int(std::lround(f.width));
  const int height = int(std::lround(f.height));
  return GdkRectangle{int(std::lround(f.x)), int(std::lround(flipY(f.y, f.height, bottom))), width,
                      height};
}

GdkMonitor* primaryMonitor(GdkDisplay* display) {
  if (!display) return nullptr;
  // GDK may name no primary monitor, as on Wayland; the first one then stands in.
  if (GdkMonitor* m = gdk_display_get_primary_monitor(display)) return m;
  return gdk_display_get_n_monitors(display) > 0 ? gdk_display_get_monitor(display, 0) : nullptr;
}

double primaryBottom(GdkDisplay* display) {
  GdkMonitor* monitor = primaryMonitor(display);
  if (!monitor) return 0;
  const GdkRectangle g = monitorGeometry(monitor);
  return double(g.y) + g.height;
}

GdkRectangle toWindowScale(const GdkRectangle& rect, const GdkRectangle& geometry,
                           const std::vector<OutputPixels>& outputs) {
  for (const OutputPixels& o : outputs) {
    if (o.x != geometry.x || o.y != geometry.y) continue;
    const int width = o.turned ? o.height : o.width;
    const int height = o.turned ? o.width : o.height;
    // Only geometry equal to the output's pixel size is divided: at scale 2, a 3840x2160 monitor
    // at 0,0 with a work area from y 64 gives y 32.
    if (o.scale <= 1 || width != geometry.width || height != geometry.height) return rect;
    return GdkRectangle{geometry.x + (rect.x - geometry.x) / o.scale,
                        geometry.y + (rect.y - geometry.y) / o.scale, rect.width / o.scale,
                        rect.height / o.scale};
  }
  return rect;
}

GdkRectangle monitorGeometry(GdkMonitor* monitor) {
  GdkRectangle g;
  gdk_monitor_get_geometry(monitor, &g);
  return toWindowScale(g, g, waylandOutputs(gdk_monitor_get_display(monitor)));
}

GdkRectangle monitorWorkarea(GdkMonitor* monitor) {
  GdkRectangle g;
  gdk_monitor_get_geometry(monitor, &g);
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  // Takes the raw geometry, since an already divided one would not match the output's pixels and
  // the area would stay unscaled.
  return toWindowScale(area, g, waylandOutputs(gdk_monitor_get_display(monitor)));
}

Frame workareaFrame(GdkMonitor* monitor, double bottom) {
  return frameFromRoot(monitorWorkarea(monitor), bottom);
}

}  // namespace wivo::gtk
