#include "platform/gtk/vorwaermen.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <glib.h>

namespace wivo::gtk {

namespace {
bool eigenesGdkGl = false;
}  // namespace

bool gdkOhneGl() {
  if (g_getenv("GDK_GL")) return false;
  eigenesGdkGl = g_setenv("GDK_GL", "disable", FALSE);  // NOLINT(concurrency-mt-unsafe)
  return eigenesGdkGl;
}

bool gdkGlIstEigenes() { return eigenesGdkGl; }

GrafikVorwaermen::GrafikVorwaermen()
    : faden_([] {
        // A display without a window system needs no connection of its own and loads the same
        // driver as WebKit's display on X11 or Wayland. Terminating it frees its screen; the
        // driver's libraries stay loaded for WebKit.
        EGLDisplay anzeige =
            eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        EGLint major = 0;
        EGLint minor = 0;
        if (anzeige != EGL_NO_DISPLAY && eglInitialize(anzeige, &major, &minor)) {
          eglTerminate(anzeige);
        }
        eglReleaseThread();
      }) {}

GrafikVorwaermen::~GrafikVorwaermen() {
  if (faden_.joinable()) faden_.join();
}

}  // namespace wivo::gtk
