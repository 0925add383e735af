#pragma once

#include <gdk/gdk.h>

#include <vector>

#include "platform/gtk/coords.h"

namespace wivo::gtk {

// The outputs of a Wayland display as its compositor announces them (GTK 3 keeps their modes to
// itself); none on any other display. The first call for a display asks the compositor once and
// waits for its answer; later calls take what it has announced since, without waiting.
std::vector<OutputPixels> waylandOutputs(GdkDisplay* display);

}  // namespace wivo::gtk
