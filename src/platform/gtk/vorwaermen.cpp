#include "platform/gtk/vorwaermen.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <glib.h>

namespace wivo::gtk {

namespace {
bool eigenesGdkGl = false;

constexpr const char* kGlWarnung =
    "Disabled hardware acceleration because GTK failed to initialize GL";

// With GL kept from GDK by the host, WebKit warns at every start that GTK failed to initialise
// GL, on the terminal the user started the application from, although the view draws without GL
// anyway. That one message is left out; every other goes to GLib's own writer.
GLogWriterOutput schreiben(GLogLevelFlags stufe, const GLogField* felder, gsize anzahl,
                           gpointer daten) {
  for (gsize i = 0; i < anzahl; ++i) {
    if (g_strcmp0(felder[i].key, "MESSAGE") == 0 && felder[i].length < 0 &&
        g_str_has_prefix(static_cast<const char*>(felder[i].value), kGlWarnung)) {
      return G_LOG_WRITER_HANDLED;
    }
  }
  return g_log_writer_default(stufe, felder, anzahl, daten);
}
}  // namespace

bool gdkOhneGl() {
  if (g_getenv("GDK_GL")) return false;
  eigenesGdkGl = g_setenv("GDK_GL", "disable", FALSE);  // NOLINT(concurrency-mt-unsafe)
  // A process has one writer, set once.
  static bool schreiberGesetzt = false;
  if (eigenesGdkGl && !schreiberGesetzt) {
    g_log_set_writer_func(&schreiben, nullptr, nullptr);
    schreiberGesetzt = true;
  }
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
