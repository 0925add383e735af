#include "platform/gtk/coords.h"

#include <gtest/gtest.h>

#include <vector>

namespace wivo::gtk {
namespace {

bool same(const GdkRectangle& a, const GdkRectangle& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

// A monitor of 2560 × 1440 pixels at scale 2 right of one of 1920 × 1080 at scale 1, as each
// kind of layout has GDK report it; the windows on it count 1280 × 720.
TEST(ToWindowScale, AMonitorReportedInPixelsShrinksByItsScaleAndOnlyThen) {
  const std::vector<OutputPixels> outputs{{0, 0, 1920, 1080, 1}, {1920, 0, 2560, 1440, 2}};
  struct Case {
    const char* what;
    GdkRectangle rect;
    GdkRectangle geometry;
    std::vector<OutputPixels> outputs;
    GdkRectangle expected;
  };
  const Case cases[] = {
      {"a layout in pixels", {1920, 0, 2560, 1440}, {1920, 0, 2560, 1440}, outputs,
       {1920, 0, 1280, 720}},
      {"a work area within it, towards its origin", {1920, 64, 2560, 1376}, {1920, 0, 2560, 1440},
       outputs, {1920, 32, 1280, 688}},
      {"a layout in logical pixels", {1920, 0, 1280, 720}, {1920, 0, 1280, 720}, outputs,
       {1920, 0, 1280, 720}},
      {"a monitor at scale 1", {0, 0, 1920, 1080}, {0, 0, 1920, 1080}, outputs,
       {0, 0, 1920, 1080}},
      // A monitor of 5120 × 2880 pixels at scale 2 in logical pixels is as large as the one in
      // pixels above; only its mode tells them apart.
      {"a logical monitor as large as a mode", {1920, 0, 2560, 1440}, {1920, 0, 2560, 1440},
       {{0, 0, 1920, 1080, 1}, {1920, 0, 5120, 2880, 2}}, {1920, 0, 2560, 1440}},
      {"a monitor that no output is at (not Wayland)", {1920, 0, 2560, 1440},
       {1920, 0, 2560, 1440}, {}, {1920, 0, 2560, 1440}},
      // Its mode stays 2560 × 1440 when it is turned upright.
      {"an output turned by a quarter", {1920, 0, 1440, 2560}, {1920, 0, 1440, 2560},
       {{1920, 0, 2560, 1440, 2, true}}, {1920, 0, 720, 1280}},
  };
  for (const Case& c : cases) {
    const GdkRectangle got = toWindowScale(c.rect, c.geometry, c.outputs);
    EXPECT_TRUE(same(got, c.expected))
        << c.what << ": " << got.x << "," << got.y << " " << got.width << "x" << got.height;
  }
}

}  // namespace
}  // namespace wivo::gtk
