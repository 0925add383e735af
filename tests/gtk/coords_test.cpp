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
  constexpr GdkRectangle kInPixels{1920, 0, 2560, 1440};
  constexpr GdkRectangle kInPoints{1920, 0, 1280, 720};
  constexpr GdkRectangle kFirst{0, 0, 1920, 1080};
  constexpr GdkRectangle kUpright{1920, 0, 1440, 2560};
  const std::vector<OutputPixels> outputs{{0, 0, 1920, 1080, 1}, {1920, 0, 2560, 1440, 2}};
  struct Case {
    const char* what;
    GdkRectangle rect;
    GdkRectangle geometry;
    std::vector<OutputPixels> outputs;
    GdkRectangle expected;
  };
  const Case cases[] = {
      {"a layout in pixels", kInPixels, kInPixels, outputs, kInPoints},
      {"a work area within it, towards its origin",
       {1920, 64, 2560, 1376},
       kInPixels,
       outputs,
       {1920, 32, 1280, 688}},
      {"a layout in points", kInPoints, kInPoints, outputs, kInPoints},
      {"a monitor at scale 1", kFirst, kFirst, outputs, kFirst},
      // A monitor of 5120 × 2880 pixels at scale 2 in a layout in points is as large as the one
      // in pixels above; only its mode tells them apart.
      {"a layout in points as large as a mode",
       kInPixels,
       kInPixels,
       {{0, 0, 1920, 1080, 1}, {1920, 0, 5120, 2880, 2}},
       kInPixels},
      {"a monitor that no output is at (not Wayland)", kInPixels, kInPixels, {}, kInPixels},
      // Its mode stays 2560 × 1440 when it is turned upright.
      {"an output turned by a quarter",
       kUpright,
       kUpright,
       {{1920, 0, 2560, 1440, 2, true}},
       {1920, 0, 720, 1280}},
  };
  for (const Case& c : cases) {
    const GdkRectangle got = toWindowScale(c.rect, c.geometry, c.outputs);
    EXPECT_TRUE(same(got, c.expected))
        << c.what << ": " << got.x << "," << got.y << " " << got.width << "x" << got.height;
  }
}

}  // namespace
}  // namespace wivo::gtk
