#include "platform/gtk/warm_up.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <glib.h>

namespace wivo::gtk {

namespace {
bool ownGdkGl = false;

constexpr const char* kGlWarning =
    "Disabled hardware acceleration because GTK failed to initialize GL";

// With GL kept from GDK by the host, WebKit warns at every start that GTK failed to initialise
// GL, on the terminal the user started the application from, although the view draws without GL
// anyway. That one message is left out; every other goes to GLib's own writer.
GLogWriterOutput writeOut(GLogLevelFlags level, const GLogField* fields, gsize howMany,
                          gpointer blob) {
  for (gsize i = 0; i < howMany; ++i) {
    if (g_strcmp0(fields[i].key, "MESSAGE") == 0 && fields[i].length < 0 &&
        g_str_has_prefix(static_cast<const char*>(fields[i].value), kGlWarning)) {
      return G_LOG_WRITER_HANDLED;
    }
  }
  return g_log_writer_default(level, fields, howMany, blob);
}
}  // namespace

bool gdkWithoutGl() {
  if (g_getenv("GDK_GL")) return false;
  ownGdkGl = g_setenv("GDK_GL", "disable", FALSE);  // NOLINT(concurrency-mt-unsafe)
  // A process has one writer, set once.
  static bool writerSet = false;
  if (ownGdkGl && !writerSet) {
    g_log_set_writer_func(&writeOut, nullptr, nullptr);
    writerSet = true;
  }
  return ownGdkGl;
}

bool gdkGlIsOwn() { return ownGdkGl; }

GraphicsWarmUp::GraphicsWarmUp()
    : thread_([] {
        // A display without a window system needs no connection of its own and loads the same
        // driver as WebKit's display on X11 or Wayland. Terminating it frees its screen; the
        // driver's libraries stay loaded for WebKit.
        EGLDisplay display =
            eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        EGLint major = 0;
        EGLint minor = 0;
        if (display != EGL_NO_DISPLAY && eglInitialize(display, &major, &minor)) {
          eglTerminate(display);
        }
        eglReleaseThread();
      }) {}

GraphicsWarmUp::~GraphicsWarmUp() {
  if (thread_.joinable()) thread_.join();
}

}  // namespace wivo::gtk
