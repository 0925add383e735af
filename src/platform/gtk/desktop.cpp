#include <gdk/gdkwayland.h>
#include <gio/gio.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "platform/gtk/backend.h"
#include "platform/gtk/coords.h"
#include "platform/gtk/proxy.h"
#include "platform/gtk/scheme_stream.h"
#include "platform/gtk/spell_checking.h"
#include "platform/gtk/warm_up.h"

namespace wivo::gtk {

namespace {

constexpr auto kButtonMasks = GdkModifierType(
    GDK_BUTTON1_MASK | GDK_BUTTON2_MASK | GDK_BUTTON3_MASK | GDK_BUTTON4_MASK | GDK_BUTTON5_MASK);

GdkDevice* pointerDevice() {
  GdkDisplay* display = gdk_display_get_default();
  GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
  return seat ? gdk_seat_get_pointer(seat) : nullptr;
}

GObjectPtr<GAppLaunchContext> launchContext() {
  GdkDisplay* display = gdk_display_get_default();
  auto context = GObjectPtr<GAppLaunchContext>::adopt(
      display ? G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display)) : nullptr);
  // The host's own setting for its GDK is not the launched program's.
  if (context && gdkGlIsOwn()) g_app_launch_context_unsetenv(context.get(), "GDK_GL");
  proxyExceptionsOfUsers(context.get());
  return context;
}

// Hands a URI to its default handler without waiting for the handler to start.
void launchDefaultAsync(const char* uri) {
  g_app_info_launch_default_for_uri_async(uri, launchContext().get(), nullptr, nullptr, nullptr);
}

}  // namespace

DesktopGtk::DesktopGtk(GtkApplication* app, bool automation, bool sandbox)
    : automation_(automation), sandbox_(sandbox) {
  state_->app = app;
  // Every event passes through here before GTK sees it, so the drag monitors can consume the
  // events they handle.
  gdk_event_handler_set(&DesktopGtk::filterEvent, this, nullptr);
}

DesktopGtk::~DesktopGtk() {
  gdk_event_handler_set([](GdkEvent* event, gpointer) { gtk_main_do_event(event); }, nullptr,
                        nullptr);
  ungrabPointer();
  removeMenuActions();
  state_->delegate = nullptr;
}

// ---- Application ----------------------------------------------------------------------------

void DesktopGtk::terminate() {
  DesktopDelegate* d = state_->delegate;
  if (!d || d->applicationShouldTerminate() != TerminateReply::Now) return;
  // The core has its quit line. Back in the main loop, lines of the core and messages of the page
  // that are already waiting would still be carried out after it, and the orderly teardown of the
  // web view takes a second and more with a real page loaded, all the while holding the
  // application's name. The window and the web processes go with the process.
  endProcess(d->exitStatus());
}

void DesktopGtk::relinquishInstance() {
  if (std::exchange(relinquished_, true)) return;
  GApplication* app = G_APPLICATION(state_->app);
  const char* id = g_application_get_application_id(app);
  GDBusConnection* bus = g_application_get_dbus_connection(app);
  if (!id || !bus || (g_application_get_flags(app) & G_APPLICATION_NON_UNIQUE)) return;
  // Synchronous, so that the name is free before the core hears of the end: whoever then starts
  // the application again gets a new instance. Should the bus not answer in time, the name goes
  // with the process anyway.
  GVariantPtr reply(g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
      g_variant_new("(s)", id), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 250, nullptr,
      nullptr));
}

void DesktopGtk::activateApplication() {
  // The desktop has no notion of an active application apart from its windows: bring the window
  // forward when it is shown.
  if (state_->window && state_->window->isShownAndNotMinimised()) {
    state_->window->bringToFront();
  }
}

bool DesktopGtk::hasVisibleWindows() const {
  return state_->window && state_->window->isShownAndNotMinimised();
}

// ---- Screens --------------------------------------------------------------------------------

std::optional<Frame> DesktopGtk::mainScreenVisibleFrame() const {
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = primaryMonitor(display);
  if (!monitor) return std::nullopt;
  return workareaFrame(monitor, primaryBottom(display));
}

std::optional<Frame> DesktopGtk::screenVisibleFrameAt(Point point) const {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return std::nullopt;
  const double bottom = primaryBottom(display);
  const GdkRectangle r = rootFromFrame(Frame{point.x, point.y, 0, 0}, bottom);
  // GDK gives the nearest monitor for a point on none; this asks for the one that holds it.
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    const GdkRectangle g = monitorGeometry(monitor);
    if (r.x >= g.x && r.x < g.x + g.width && r.y >= g.y && r.y < g.y + g.height) {
      return workareaFrame(monitor, bottom);
    }
  }
  return std::nullopt;
}

// ---- Window and web view ----------------------------------------------------------------------

std::unique_ptr<Window> DesktopGtk::createWindow(const WindowSettings& settings) {
  return std::make_unique<WindowGtk>(state_, settings);
}

WebKitWebContext* DesktopGtk::webContext(const std::string& storageFolder) {
  if (context_) return context_.get();
  // WebKit would keep the page's storage under the executable's name, so a renamed copy would
  // start empty. The application's id stays the same.
  std::string blob = storageFolder;
  std::string cache = storageFolder.empty() ? std::string() : storageFolder + "/Cache";
  if (blob.empty()) {
    const char* id = g_application_get_application_id(G_APPLICATION(state_->app));
    if (!id) id = "wivonote";
    blob = std::string(g_get_user_data_dir()) + "/" + id;
    cache = std::string(g_get_user_cache_dir()) + "/" + id;
  }
  auto manager = GObjectPtr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
      "base-data-directory", blob.c_str(), "base-cache-directory", cache.c_str(), nullptr));
  context_ = GObjectPtr<WebKitWebContext>::adopt(
      webkit_web_context_new_with_website_data_manager(manager.get()));
  // Before the context starts any web process. The web process needs no path of the user's: the
  // page and every file it shows come through the host's scheme, the dictionaries and printing
  // are the host's, and WebKit gives the process its own storage and the system's fonts.
  webkit_web_context_set_sandbox_enabled(context_.get(), sandbox_ ? TRUE : FALSE);
  // WebKit binds the compositor's socket into the sandbox as $XDG_RUNTIME_DIR/$WAYLAND_DISPLAY
  // only; a display named by an absolute path (which libwayland allows) would be missing there,
  // and the web process could not open it.
  const char* wayland = g_getenv("WAYLAND_DISPLAY");
  GdkDisplay* display = gdk_display_get_default();
  if (sandbox_ && wayland && wayland[0] == '/' && display && GDK_IS_WAYLAND_DISPLAY(display) &&
      g_file_test(wayland, G_FILE_TEST_EXISTS)) {
    webkit_web_context_add_path_to_sandbox(context_.get(), wayland, FALSE);
  }

  // The handler keeps the shared state, not the desktop: WebKit may hold the context longer.
  webkit_web_context_register_uri_scheme(
      context_.get(), "wivo",
      [](WebKitURISchemeRequest* request, gpointer data) {
        auto& state = *static_cast<std::shared_ptr<DesktopState>*>(data);
        DesktopDelegate* d = state->delegate;
        if (!d) return;
        const char* uri = webkit_uri_scheme_request_get_uri(request);
        std::optional<std::string> url;
        if (uri && *uri) url.emplace(uri);
        std::optional<SchemeResponse> answer = d->startURLSchemeTask(url);
        // No answer: the request stays open. WebKit holds it and cancels it when the page goes.
        if (!answer) return;

        answerSchemeRequest(request, *answer);
      },
      new std::shared_ptr<DesktopState>(state_),
      [](gpointer data) { delete static_cast<std::shared_ptr<DesktopState>*>(data); });

  // Secure, so the page is a secure context; CORS-enabled, so fetch, XHR and module scripts may
  // load from it.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_.get());
  webkit_security_manager_register_uri_scheme_as_secure(security, "wivo");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "wivo");

  if (automation_) {
    webkit_web_context_set_automation_allowed(context_.get(), TRUE);
    g_signal_connect(context_.get(), "automation-started",
                     G_CALLBACK(&DesktopGtk::onAutomationStarted), this);
  }
  return context_.get();
}

void DesktopGtk::onAutomationStarted(WebKitWebContext*, WebKitAutomationSession* session,
                                     gpointer self) {
  // A WebDriver client asks for a browser by name and version; the server takes them from here.
  GOwned<WebKitApplicationInfo, webkit_application_info_unref> info(webkit_application_info_new());
  webkit_application_info_set_name(info.get(), g_get_application_name());
  webkit_application_info_set_version(info.get(), WIVO_VERSION_MAJOR, WIVO_VERSION_MINOR,
                                      WIVO_VERSION_MICRO);
  webkit_automation_session_set_application_info(session, info.get());
  g_signal_connect(session, "create-web-view", G_CALLBACK(&DesktopGtk::onAutomationCreateWebView),
                   self);
}

WebKitWebView* DesktopGtk::onAutomationCreateWebView(WebKitAutomationSession*, gpointer self) {
  // The session drives the app's one view; there is never a second one. Null (no view yet, or no
  // more) fails the session's request for a browsing context.
  auto* desktop = static_cast<DesktopGtk*>(self);
  WebViewGtk* web = desktop->state_->web;
  return web ? web->view() : nullptr;
}

std::unique_ptr<WebView> DesktopGtk::createWebView(Window& window,
                                                   const WebViewSettings& settings) {
  auto& w = dynamic_cast<WindowGtk&>(window);
  WebKitWebContext* context = webContext(settings.storageFolder);
  // Spell checking is the context's: one view, so its settings are the view's.
  webkit_web_context_set_spell_checking_enabled(context, FALSE);
  auto web = std::make_unique<WebViewGtk>(state_, w, context, settings, automation_);
  if (!settings.spellCheckingLanguages.empty()) {
    deferSpellChecking(web->view(), context, settings.spellCheckingLanguages);
  }
  return web;
}

// ---- Workspace ------------------------------------------------------------------------------

bool DesktopGtk::openURL(std::string_view uri) {
  // Whether a file exists is the application's question, asked before it makes a file URL.
  const std::string text(uri);
  GErrorPtr error;
  return g_app_info_launch_default_for_uri(text.c_str(), launchContext().get(), out(error));
}

void DesktopGtk::revealInFileViewer(std::string_view path) {
  auto file = GObjectPtr<GFile>::adopt(g_file_new_for_path(std::string(path).c_str()));
  GCharPtr uri(g_file_get_uri(file.get()));
  auto parent = GObjectPtr<GFile>::adopt(g_file_get_parent(file.get()));
  // Without a parent (the root folder) the folder itself is what gets opened.
  GCharPtr folderUri(g_file_get_uri(parent ? parent.get() : file.get()));

  GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(state_->app));
  if (!bus) {
    launchDefaultAsync(folderUri.get());
    return;
  }

  const char* uris[] = {uri.get(), nullptr};
  g_dbus_connection_call(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
      "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        GCharPtr folder(static_cast<char*>(data));
        GErrorPtr error;
        GVariantPtr reply(
            g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, out(error)));
        // No file manager answers on the bus: show the folder with its default handler.
        if (!reply) launchDefaultAsync(folder.get());
      },
      folderUri.release());
}

// ---- Alerts ---------------------------------------------------------------------------------

void DesktopGtk::runAlert(std::string_view message, std::string_view informative,
                          std::string_view button) {
  GtkWindow* parent = nullptr;
  if (state_->window && gtk_widget_get_visible(GTK_WIDGET(state_->window->widget()))) {
    parent = state_->window->widget();
  }
  const std::string text(message);
  const std::string secondary(informative);
  const std::string label(button);
  GtkWidget* dialog = gtk_message_dialog_new(
      parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), GTK_MESSAGE_INFO,
      GTK_BUTTONS_NONE, "%s", text.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", secondary.c_str());
  gtk_dialog_add_button(GTK_DIALOG(dialog), label.c_str(), GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  if (!parent) gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);

  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

std::function<void()> DesktopGtk::askAlert(std::string_view message, std::string_view informative,
                                           std::string_view confirm, std::string_view decline,
                                           std::function<void(bool)> done) {
  GtkWindow* parent = nullptr;
  if (state_->window && gtk_widget_get_visible(GTK_WIDGET(state_->window->widget()))) {
    parent = state_->window->widget();
  }
  const std::string text(message);
  const std::string secondary(informative);
  GtkWidget* dialog = gtk_message_dialog_new(
      parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      GTK_MESSAGE_WARNING, GTK_BUTTONS_NONE, "%s", text.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", secondary.c_str());
  // The title names the alert where the window list shows it.
  gtk_window_set_title(GTK_WINDOW(dialog), text.c_str());
  gtk_dialog_add_button(GTK_DIALOG(dialog), std::string(decline).c_str(), GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(dialog), std::string(confirm).c_str(), GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  if (!parent) gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);

  // Shared by the dialog's handlers and the withdrawing function, which may outlive the dialog.
  struct Open {
    GtkWidget* dialog;
    std::function<void(bool)> done;
  };
  auto* isOpen = new std::shared_ptr<Open>(std::make_shared<Open>(Open{dialog, std::move(done)}));
  std::weak_ptr<Open> weak = *isOpen;
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint antwort, gpointer blob) {
                     auto& o = *static_cast<std::shared_ptr<Open>*>(blob);
                     auto done = std::exchange(o->done, nullptr);
                     gtk_widget_destroy(GTK_WIDGET(d));
                     if (done) done(antwort == GTK_RESPONSE_OK);
                   }),
                   isOpen);
  g_signal_connect_data(
      dialog, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer blob) {
        (*static_cast<std::shared_ptr<Open>*>(blob))->dialog = nullptr;
      }),
      isOpen, +[](gpointer blob, GClosure*) { delete static_cast<std::shared_ptr<Open>*>(blob); },
      GConnectFlags(0));
  gtk_window_present(GTK_WINDOW(dialog));
  return [weak] {
    auto o = weak.lock();
    if (!o || !o->dialog) return;
    o->done = nullptr;
    gtk_widget_destroy(o->dialog);
  };
}

// ---- Pointer --------------------------------------------------------------------------------

unsigned DesktopGtk::pressedMouseButtons() const {
  GdkDevice* pointer = pointerDevice();
  if (!pointer || state_->staleButtons) return 0;
  GdkModifierType mask = GdkModifierType(0);
  gdk_device_get_state(pointer, gdk_get_default_root_window(), nullptr, &mask);
  // The bit order of the interface: left, right, middle.
  unsigned buttons = 0;
  if (mask & GDK_BUTTON1_MASK) buttons |= 1u << 0;
  if (mask & GDK_BUTTON3_MASK) buttons |= 1u << 1;
  if (mask & GDK_BUTTON2_MASK) buttons |= 1u << 2;
  return buttons;
}

Point DesktopGtk::mouseLocation() const {
  GdkDevice* pointer = pointerDevice();
  if (!pointer) return {};
  double x = 0, y = 0;
  gdk_device_get_position_double(pointer, nullptr, &x, &y);
  return pointFromRoot(x, y, primaryBottom(gdk_display_get_default()));
}

// ---- Event monitor --------------------------------------------------------------------------

std::optional<MonitorId> DesktopGtk::addLocalMonitor(EventMask mask, MonitorHandler handler) {
  const MonitorId id = nextMonitor_++;
  monitors_[id] = Monitor{mask, std::make_shared<MonitorHandler>(std::move(handler))};
  grabPointer();
  return id;
}

void DesktopGtk::removeMonitor(MonitorId id) {
  monitors_.erase(id);
  if (monitors_.empty()) ungrabPointer();
}

void DesktopGtk::grabPointer() {
  if (grabbedSeat_) return;
  // The grab goes to the web view's own window where it has one, so a release outside the window
  // still reaches the page, as it would under the implicit grab of the press.
  GdkWindow* target = nullptr;
  if (state_->web && state_->web->widget()) target = gtk_widget_get_window(state_->web->widget());
  if (!target && state_->window)
    target = gtk_widget_get_window(GTK_WIDGET(state_->window->widget()));
  if (!target || !gdk_window_is_viewable(target)) return;
  GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(target));
  if (!seat) return;
  if (gdk_seat_grab(seat, target, GDK_SEAT_CAPABILITY_ALL_POINTING, TRUE, nullptr, nullptr, nullptr,
                    nullptr) == GDK_GRAB_SUCCESS) {
    grabbedSeat_ = seat;
  }
}

void DesktopGtk::ungrabPointer() {
  if (GdkSeat* seat = std::exchange(grabbedSeat_, nullptr)) gdk_seat_ungrab(seat);
}

void DesktopGtk::filterEvent(GdkEvent* event, gpointer data) {
  auto* self = static_cast<DesktopGtk*>(data);
  // Pinching would scale the page; the window's content does not magnify.
  if (event->type == GDK_TOUCHPAD_PINCH) return;
  DesktopState& state = *self->state_;
  if (event->type == GDK_BUTTON_PRESS) {
    state.press.reset(gdk_event_copy(event));
    state.staleButtons = false;
  } else if (event->type == GDK_BUTTON_RELEASE) {
    state.press.reset();
  } else if (state.staleButtons && event->type == GDK_MOTION_NOTIFY) {
    // The page would take the move for a drag with the button the compositor's drag let go of.
    event->motion.state = GdkModifierType(event->motion.state & ~kButtonMasks);
  } else if (state.staleButtons &&
             (event->type == GDK_ENTER_NOTIFY || event->type == GDK_LEAVE_NOTIFY)) {
    event->crossing.state = GdkModifierType(event->crossing.state & ~kButtonMasks);
  }
  // The compositor gives the pointer back to the window it moved once the move has ended.
  if (state.compositorMove &&
      (event->type == GDK_ENTER_NOTIFY || event->type == GDK_BUTTON_PRESS)) {
    state.compositorMove = false;
    if (state.delegate) state.delegate->windowDidEndMove();
  }
  if (self->deliverToMonitors(event)) return;
  gtk_main_do_event(event);
}

bool DesktopGtk::deliverToMonitors(GdkEvent* event) {
  if (monitors_.empty()) return false;
  EventType type;
  unsigned bit;
  if (event->type == GDK_MOTION_NOTIFY && (event->motion.state & GDK_BUTTON1_MASK)) {
    type = EventType::LeftMouseDragged;
    bit = eventMask(type);
  } else if (event->type == GDK_BUTTON_RELEASE && event->button.button == 1) {
    type = EventType::LeftMouseUp;
    bit = eventMask(type);
  } else {
    return false;
  }

  // A handler may add or remove monitors, itself included; each one's handler is kept alive
  // while it runs.
  std::vector<MonitorId> ids;
  for (const auto& [id, monitor] : monitors_) {
    if (monitor.mask & bit) ids.push_back(id);
  }
  bool pass = true;
  for (MonitorId id : ids) {
    auto it = monitors_.find(id);
    if (it == monitors_.end()) continue;
    std::shared_ptr<MonitorHandler> handler = it->second.handler;
    if (!(*handler)(Event{type})) pass = false;
  }
  return !pass;
}

}  // namespace wivo::gtk
