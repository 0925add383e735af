#include "platform/gtk/vorwaermen.h"

#include <glib.h>
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace wivo::gtk
