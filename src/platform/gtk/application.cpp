#include "platform/application.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gtk/backend.h"
#include "platform/gtk/main_queue_glib.h"
#include "platform/gtk/proxy.h"
#include "platform/gtk/sandbox_probe.h"
#include "platform/gtk/warm_up.h"
#include "util/terminal_text.h"

namespace wivo {

namespace gtk {

void endProcess(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  ::_exit(status);
}

}  // namespace gtk

namespace {

// What lives for the run of the first instance. A second instance never gets beyond `factory`'s
// being stored here.
struct Run {
  const DelegateFactory* factory = nullptr;
  StartOptions options;
  std::string packageFolder;
  std::optional<gtk::SandboxCheck> sandboxProbe;
  bool webkitWithoutSandbox = false;
  std::unique_ptr<gtk::MainQueueGlib> queue;
  std::unique_ptr<gtk::DesktopGtk> desktop;
  std::shared_ptr<DesktopDelegate> delegate;  // the one reference that keeps the delegate alive
  bool launched = false;
};

// A Wayland launcher hands the program it starts a token that lets its window come forward,
// in XDG_ACTIVATION_TOKEN. GTK 3 passes a second instance's start on to the first with only the
// older DESKTOP_STARTUP_ID, which GDK reads as it is loaded; with the newer name alone the first
// instance would ask the compositor with no token of a user's action, and its window would stay
// where it is. The application adds the token under the name the first instance reads, after
// GTK's own entry, which counts first where the launcher set both.
std::string& activationToken() {
  static std::string token;
  return token;
}

struct WivoApplication {
  GtkApplication parent;
};
struct WivoApplicationClass {
  GtkApplicationClass parent;
};
G_DEFINE_TYPE(WivoApplication, wivo_application, GTK_TYPE_APPLICATION)

void wivo_application_init(WivoApplication*) {}

void addPlatformData(GApplication* app, GVariantBuilder* builder) {
  G_APPLICATION_CLASS(wivo_application_parent_class)->add_platform_data(app, builder);
  if (!activationToken().empty()) {
    g_variant_builder_add(builder, "{sv}", "desktop-startup-id",
                          g_variant_new_string(activationToken().c_str()));
  }
}

void wivo_application_class_init(WivoApplicationClass* klass) {
  G_APPLICATION_CLASS(klass)->add_platform_data = &addPlatformData;
}

std::string folderOfExecutable(const char* argv0) {
  gtk::GCharPtr exe(g_file_read_link("/proc/self/exe", nullptr));
  if (!exe && argv0) exe.reset(g_canonicalize_filename(argv0, nullptr));
  if (!exe) return ".";
  return gtk::GCharPtr(g_path_get_dirname(exe.get())).get();
}

gboolean onQuitSignal(gpointer data) {
  auto* run = static_cast<Run*>(data);
  if (run->delegate) run->delegate->applicationMustTerminate();
  return G_SOURCE_CONTINUE;
}

// Runs in the first instance only, once GTK is initialised.
void onStartup(GApplication* app, gpointer data) {
  auto* run = static_cast<Run*>(data);
  // The application lives until it is told to end, not until its last window goes: the launch
  // may end before a window was ever shown.
  g_application_hold(app);
  // GTK's initialisation gave the X class the program name with a capital; the window's class is
  // the application id as it is.
  gdk_set_program_class(g_get_prgname());

  // Decided before any web process can start: WebKit takes the setting only until then.
  const SandboxChoice sandbox =
      chooseSandbox(run->options.withoutSandbox, run->webkitWithoutSandbox,
                    run->sandboxProbe ? run->sandboxProbe->result() : SandboxProbe::Failed);
  if (!sandbox.message.empty()) std::fprintf(stderr, "%s\n", sandbox.message.c_str());

  run->queue = std::make_unique<gtk::MainQueueGlib>();
  run->desktop =
      std::make_unique<gtk::DesktopGtk>(GTK_APPLICATION(app), run->options.automation, sandbox.an);
  run->delegate = (*run->factory)(*run->desktop, *run->queue, run->packageFolder);
  run->desktop->setDelegate(run->delegate.get());

  // The end of the session, a kill, and Ctrl+C or a hang-up in the terminal end the application
  // in order. The core runs in a process group of its own, so a terminal's signal reaches only
  // the host, and the core learns of the end from its quit line.
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) g_unix_signal_add(signal, &onQuitSignal, run);
}

void finishLaunching(Run* run) {
  run->launched = true;
  if (run->delegate) run->delegate->applicationDidFinishLaunching();
}

void onActivate(GApplication*, gpointer data) {
  auto* run = static_cast<Run*>(data);
  if (!run->launched) {
    finishLaunching(run);
  } else if (run->delegate) {
    run->delegate->applicationShouldHandleReopen(run->desktop->hasVisibleWindows());
  }
}

void onOpen(GApplication*, GFile** files, gint count, gchar*, gpointer data) {
  auto* run = static_cast<Run*>(data);
  std::vector<std::string> urls;
  urls.reserve(std::size_t(count));
  for (gint i = 0; i < count; ++i) {
    gtk::GCharPtr uri(g_file_get_uri(files[i]));
    if (uri) urls.emplace_back(uri.get());
  }
  // Files opened with the start must be known before the launch, which hands them to the core.
  if (run->delegate) run->delegate->applicationOpenURLs(urls);
  if (!run->launched) finishLaunching(run);
}

gtk::GObjectPtr<GtkApplication> makeApplication(const std::string& appId, GApplicationFlags flags,
                                                Run* run) {
  const char* id = g_application_id_is_valid(appId.c_str()) ? appId.c_str() : nullptr;
  auto app = gtk::GObjectPtr<GtkApplication>::adopt(GTK_APPLICATION(
      g_object_new(wivo_application_get_type(), "application-id", id, "flags", flags, nullptr)));
  g_signal_connect(app.get(), "startup", G_CALLBACK(&onStartup), run);
  g_signal_connect(app.get(), "activate", G_CALLBACK(&onActivate), run);
  g_signal_connect(app.get(), "open", G_CALLBACK(&onOpen), run);
  return app;
}

}  // namespace

int runDesktop(int argc, char** argv, const ApplicationIdentity& identity,
               const DelegateFactory& factory, const StartOptions& options) {
  // A Wayland session gets a Wayland client, X a client of X; a backend the user chose
  // (GDK_BACKEND=x11 runs through XWayland) is respected.
  if (!g_getenv("GDK_BACKEND")) gdk_set_allowed_backends("wayland,x11,*");
  // The window and the web view draw without GL (the view composites nothing, see web_view.cpp),
  // yet GDK would load the graphics driver while it opens the display, on the main thread and
  // before anything else of the launch. Without GL in GDK the driver is first needed by WebKit's
  // web context, and a thread of its own has loaded it by then (below). Under WebDriver the view
  // composites with GL, so GDK keeps it; a setting of the user's stands. No other thread runs yet.
  const bool warmUp = !options.automation && gtk::gdkWithoutGl();
  // The media server and a development server are on loopback; a proxy the user set for the web
  // is not for them. Set before WebKit starts its processes, which take this environment.
  gtk::loopbackWithoutProxy();
  // The launcher's token is for this start only, not for the processes it starts.
  if (const char* token = g_getenv("XDG_ACTIVATION_TOKEN")) {
    activationToken() = token;
    g_unsetenv("XDG_ACTIVATION_TOKEN");
  }
  const std::string& appId = identity.id;
  // GTK names the window after the program: the Wayland app_id and the X11 class (WM_CLASS, see
  // onStartup) are how the desktop finds the window's launcher, whose entry is named by the
  // application id.
  g_set_prgname(appId.c_str());
  // The desktop names the application by this from now on: the menu bar, the about panel, the
  // WebDriver session.
  g_set_application_name(identity.name.c_str());

  // Started once the environment is no longer changed here.
  std::optional<gtk::GraphicsWarmUp> graphics;
  if (warmUp) graphics.emplace();

  Run run;
  run.factory = &factory;
  run.options = options;
  run.packageFolder = folderOfExecutable(argc > 0 ? argv[0] : nullptr);
  // WebKit leaves its sandbox off under its own variable, whatever it is asked.
  const char* webkitFrom = g_getenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS");
  run.webkitWithoutSandbox = webkitFrom && *webkitFrom && std::string_view(webkitFrom) != "0";
  // The check runs beside the registration and GTK's start; a second instance waits for it as
  // it returns.
  if (!options.withoutSandbox && !run.webkitWithoutSandbox) run.sandboxProbe.emplace();

  // Registering first tells the first instance from a second one, and shows whether the session
  // bus is there at all. Without it the program runs on its own, as a single instance cannot be
  // arranged anyway.
  // A run driven by WebDriver is a test of its own: it neither reaches nor becomes the instance
  // the user's files go to.
  const auto flags = GApplicationFlags(G_APPLICATION_HANDLES_OPEN |
                                       (options.automation ? G_APPLICATION_NON_UNIQUE : 0));
  gtk::GObjectPtr<GtkApplication> app = makeApplication(appId, flags, &run);
  if (gtk::GErrorPtr error;
      !g_application_register(G_APPLICATION(app.get()), nullptr, gtk::out(error))) {
    app = makeApplication(
        appId, GApplicationFlags(G_APPLICATION_HANDLES_OPEN | G_APPLICATION_NON_UNIQUE), &run);
    if (!g_application_register(G_APPLICATION(app.get()), nullptr, gtk::out(error))) {
      // The message comes from the session bus, whose other end is not ours.
      std::fprintf(stderr, "%s\n", terminalSafe(error->message).c_str());
      return 1;
    }
  }

  // In a second instance this hands the files, or the activation, to the first one and returns
  // without `startup` having run here.
  const int status = g_application_run(G_APPLICATION(app.get()), argc, argv);
  if (run.desktop) {
    // The core is neither waited for nor stopped: it sees the end of its input and finishes by
    // itself. Nothing here may hold the exit up.
    gtk::endProcess(run.delegate ? run.delegate->exitStatus() : 0);
  }
  return status;
}

}  // namespace wivo
