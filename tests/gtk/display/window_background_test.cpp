#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdint>
#include <memory>

#include "platform/gtk/backend.h"
#include "tests/support/x11.h"

namespace wivo::gtk {
namespace {

using support::OwnScreen;
using support::sameColour;
using support::screenColours;

// At launch the window is shown while the launch still holds the main thread, long before GTK
// draws its first frame: the X server itself must show the window in its colour, from the moment
// it maps it. Nothing here lets GTK draw (the main loop never runs), so only the server's own
// background can be on the screen.
TEST(WindowOnX, ShowsItsColourBeforeTheApplicationDrawsAnything) {
  OwnScreen screen(640, 480);
  ASSERT_FALSE(screen.display().empty()) << "Xvfb did not start";
  gdk_set_allowed_backends("x11");
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  const auto app =
      GObjectPtr<GtkApplication>::adopt(gtk_application_new(nullptr, G_APPLICATION_NON_UNIQUE));
  auto state = std::make_shared<DesktopState>();
  state->app = app.get();

  WindowGtk window(
      state, WindowSettings{Frame{0, 0, 640, 480}, "colour",
                            Colour{0x33 / 255.0, 0x66 / 255.0, 0xcc / 255.0, 1}, Size{100, 100}});
  window.bringToFront();
  gdk_display_sync(gdk_display_get_default());
  auto colours = screenColours({{320, 240}, {5, 5}, {634, 474}});
  ASSERT_TRUE(colours);
  for (std::uint32_t c : *colours) EXPECT_TRUE(sameColour(c, 0x3366cc)) << std::hex << c;

  // A colour the page sets later is the server's too, for the frames GTK has not drawn yet.
  window.setBackground(Colour{0xcc / 255.0, 0x66 / 255.0, 0x33 / 255.0, 1});
  // Shown again, the window is filled by the server once more.
  gtk_widget_hide(GTK_WIDGET(window.widget()));
  window.bringToFront();
  gdk_display_sync(gdk_display_get_default());
  colours = screenColours({{320, 240}});
  ASSERT_TRUE(colours);
  EXPECT_TRUE(sameColour((*colours)[0], 0xcc6633)) << std::hex << (*colours)[0];
}

}  // namespace
}  // namespace wivo::gtk
