#include "platform/gtk/warm_up.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <string>

namespace wivo::gtk {
namespace {

// GDK is kept from GL only when the user has not chosen for it, and only then is the setting
// marked as the host's own, which the programs it launches for the user must not inherit.
TEST(GdkWithoutGl, KeepsTheUsersSettingAndMarksOnlyItsOwn) {
  for (const char* value : {"always", ""}) {
    g_setenv("GDK_GL", value, TRUE);
    EXPECT_FALSE(gdkWithoutGl()) << value;
    EXPECT_STREQ(g_getenv("GDK_GL"), value);
    EXPECT_FALSE(gdkGlIsOwn()) << value;
  }
  g_unsetenv("GDK_GL");
  EXPECT_TRUE(gdkWithoutGl());
  EXPECT_STREQ(g_getenv("GDK_GL"), "disable");
  EXPECT_TRUE(gdkGlIsOwn());
  g_unsetenv("GDK_GL");
}

// The warning WebKit gives when GDK has no GL is the host's own doing and stays off the terminal;
// every other warning still reaches it.
TEST(GdkWithoutGl, LeavesOutOnlyTheWarningThatGtkHasNoGl) {
  g_unsetenv("GDK_GL");
  ASSERT_TRUE(gdkWithoutGl());
  testing::internal::CaptureStderr();
  g_warning("Disabled hardware acceleration because GTK failed to initialize GL: %s", "off");
  g_warning("another warning");
  const std::string from = testing::internal::GetCapturedStderr();
  g_unsetenv("GDK_GL");
  EXPECT_EQ(from.find("Disabled hardware acceleration"), std::string::npos) << from;
  EXPECT_NE(from.find("another warning"), std::string::npos) << from;
}

}  // namespace
}  // namespace wivo::gtk
