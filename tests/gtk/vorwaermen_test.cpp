#include "platform/gtk/vorwaermen.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <string>

namespace wivo::gtk {
namespace {

// GDK is kept from GL only when the user has not chosen for it, and only then is the setting
// marked as the host's own, which the programs it launches for the user must not inherit.
TEST(GdkOhneGl, KeepsTheUsersSettingAndMarksOnlyItsOwn) {
  for (const char* wert : {"always", ""}) {
    g_setenv("GDK_GL", wert, TRUE);
    EXPECT_FALSE(gdkOhneGl()) << wert;
    EXPECT_STREQ(g_getenv("GDK_GL"), wert);
    EXPECT_FALSE(gdkGlIstEigenes()) << wert;
  }
  g_unsetenv("GDK_GL");
  EXPECT_TRUE(gdkOhneGl());
  EXPECT_STREQ(g_getenv("GDK_GL"), "disable");
  EXPECT_TRUE(gdkGlIstEigenes());
  g_unsetenv("GDK_GL");
}

// The warning WebKit gives when GDK has no GL is the host's own doing and stays off the terminal;
// every other warning still reaches it.
TEST(GdkOhneGl, LeavesOutOnlyTheWarningThatGtkHasNoGl) {
  g_unsetenv("GDK_GL");
  ASSERT_TRUE(gdkOhneGl());
  testing::internal::CaptureStderr();
  g_warning("Disabled hardware acceleration because GTK failed to initialize GL: %s", "off");
  g_warning("another warning");
  const std::string aus = testing::internal::GetCapturedStderr();
  g_unsetenv("GDK_GL");
  EXPECT_EQ(aus.find("Disabled hardware acceleration"), std::string::npos) << aus;
  EXPECT_NE(aus.find("another warning"), std::string::npos) << aus;
}

}  // namespace
}  // namespace wivo::gtk
