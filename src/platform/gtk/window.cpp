#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/gtk/backend.h"
#include "platform/gtk/coords.h"

namespace wivo::gtk {

namespace {

double bottom() { return primaryBottom(gdk_display_get_default()); }

// The size the application restores a maximised window to when it has no frame of its own. The
// compositor restores a window it unmaximises by itself (pulled off by its title bar) to the size
// the window had before, which for a window that started maximised is its default size.
constexpr int kRestoredWidth = 1400;
constexpr int kRestoredHeight = 880;

// A tiling compositor fills the screen with a window tiled on all four sides.
constexpr auto kTiled = GdkWindowState(GDK_WINDOW_STATE_TOP_TILED | GDK_WINDOW_STATE_BOTTOM_TILED |
                                       GDK_WINDOW_STATE_LEFT_TILED | GDK_WINDOW_STATE_RIGHT_TILED);
constexpr auto kMaxStates =
    GdkWindowState(GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN);

// Whether a rectangle covers a work area, give or take a rounding.
bool fills(const GdkRectangle& r, const GdkRectangle& area) {
  return std::abs(r.x - area.x) < 2 && std::abs(r.y - area.y) < 2 &&
         std::abs(r.width - area.width) < 2 && std::abs(r.height - area.height) < 2;
}

GdkWindowEdge edgeFrom(std::string_view edge, bool* known) {
  *known = true;
  if (edge == "r") return GDK_WINDOW_EDGE_EAST;
  if (edge == "l") return GDK_WINDOW_EDGE_WEST;
  if (edge == "o") return GDK_WINDOW_EDGE_NORTH;
  if (edge == "u") return GDK_WINDOW_EDGE_SOUTH;
  if (edge == "ro") return GDK_WINDOW_EDGE_NORTH_EAST;
  if (edge == "ru") return GDK_WINDOW_EDGE_SOUTH_EAST;
  if (edge == "lo") return GDK_WINDOW_EDGE_NORTH_WEST;
  if (edge == "lu") return GDK_WINDOW_EDGE_SOUTH_WEST;
  *known = false;
  return GDK_WINDOW_EDGE_EAST;
}

// Under X without a window manager nobody carries out an iconify request. The window is then
// withdrawn instead, which is what the user of such a session would see of a minimised window.
bool canIconify(GtkWidget* widget) {
#ifdef GDK_WINDOWING_X11
  GdkScreen* screen = gtk_widget_get_screen(widget);
  if (GDK_IS_X11_SCREEN(screen)) {
    return std::strcmp(gdk_x11_screen_get_window_manager_name(screen), "unknown") != 0;
  }
#endif
  (void)widget;
  return true;
}

guint32 serverTime(GtkWidget* widget) {
#ifdef GDK_WINDOWING_X11
  GdkWindow* window = gtk_widget_get_window(widget);
  if (window && GDK_IS_X11_WINDOW(window)) return gdk_x11_get_server_time(window);
#endif
  (void)widget;
  return GDK_CURRENT_TIME;
}

}  // namespace

bool onWayland(GdkDisplay* display) {
#ifdef GDK_WINDOWING_WAYLAND
  return display && GDK_IS_WAYLAND_DISPLAY(display);
#else
  (void)display;
  return false;
#endif
}

WindowGtk::WindowGtk(std::shared_ptr<DesktopState> state, const WindowSettings& settings)
    : state_(std::move(state)) {
  // A new toplevel's first reference belongs to GTK until it is destroyed; ours comes on top.
  widget_ = GObjectPtr<GtkWidget>::retain(gtk_application_window_new(state_->app));
  GtkWindow* window = widget();
  // The application's menu model is for a desktop that shows menus outside the window; inside,
  // the page fills the whole window.
  gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(window), FALSE);
  gtk_window_set_title(window, settings.title.c_str());
  // The page draws the title bar, the edges and the buttons itself.
  gtk_window_set_decorated(window, FALSE);
  gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_NORMAL);

  setBackground(settings.background);

  const GdkRectangle r = rootFromFrame(settings.contentRect, bottom());
  if (wayland()) {
    // The compositor resizes the window, so it is told the smallest size, fitted to the screen so
    // that a small screen can still be filled.
    const auto area = workarea();
    GdkGeometry hints{};
    hints.min_width = int(settings.minimum.width);
    hints.min_height = int(settings.minimum.height);
    if (area) {
      hints.min_width = std::min(hints.min_width, area->width);
      hints.min_height = std::min(hints.min_height, area->height);
    }
    gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    // It places the window too: a launch frame that fills the work area asks it to maximise.
    GdkRectangle size = r;
    if (area && fills(r, *area)) {
      size.width = std::min(kRestoredWidth, area->width);
      size.height = std::min(kRestoredHeight, area->height);
      gtk_window_maximize(window);
    }
    gtk_window_set_default_size(window, size.width, size.height);
    reported_ = size;
  } else {
    // No minimum size is set on the window: it would hold every frame to it, so that on a screen
    // smaller than the minimum the window could neither fill the work area nor stay on the
    // screen. The smallest size is the drag's to keep.

    // Placed before it is shown, so that even without a window manager it appears there.
    gtk_window_set_default_size(window, r.width, r.height);
    moveResize(r);
    reported_ = r;
    // A window manager may show it on another monitor all the same (XWayland's compositor places
    // a new window on the monitor of its choice, centred there): a window launched to fill its
    // monitor then fills the one it is shown on.
    const auto area = workarea();
    fillsAtLaunch_ = area && fills(r, *area);
    signals_.connect(window, "map-event", G_CALLBACK(&WindowGtk::onMap), this);
  }

  signals_.connect(window, "delete-event", G_CALLBACK(&WindowGtk::onDelete), this);
  signals_.connect(window, "configure-event", G_CALLBACK(&WindowGtk::onConfigure), this);
  signals_.connect(window, "size-allocate", G_CALLBACK(&WindowGtk::onSizeAllocate), this,
                   G_CONNECT_AFTER);
  signals_.connect(window, "window-state-event", G_CALLBACK(&WindowGtk::onWindowState), this);
  signals_.connect(window, "key-press-event", G_CALLBACK(&WindowGtk::onKeyPress), this);
  signals_.connect(window, "realize", G_CALLBACK(&WindowGtk::onRealize), this, G_CONNECT_AFTER);

  state_->window = this;
}

WindowGtk::~WindowGtk() {
  signals_.disconnectAll();
  if (state_->window == this) state_->window = nullptr;
  if (popup_) gtk_widget_destroy(popup_.get());
  gtk_widget_destroy(widget_.get());
}

// ---- Frames ---------------------------------------------------------------------------------

GdkRectangle WindowGtk::rootFrame() const { return requested_.value_or(reported_); }

bool WindowGtk::wayland() const { return onWayland(gtk_widget_get_display(widget_.get())); }

std::optional<GdkRectangle> WindowGtk::workarea() const {
  GdkDisplay* display = gtk_widget_get_display(widget_.get());
  GdkWindow* window = gtk_widget_get_window(widget_.get());
  GdkMonitor* monitor =
      window ? gdk_display_get_monitor_at_window(display, window) : primaryMonitor(display);
  if (!monitor) return std::nullopt;
  return monitorWorkarea(monitor);
}

Frame WindowGtk::frame() const {
  if (!wayland()) return frameFromRoot(rootFrame(), bottom());
  // The compositor does not say where the window is, only how large it is: it is given as centred
  // on its monitor's work area.
  int width = 0;
  int height = 0;
  gtk_window_get_size(widget(), &width, &height);
  const GdkRectangle area = workarea().value_or(GdkRectangle{0, 0, width, height});
  return frameFromRoot(GdkRectangle{area.x + (area.width - width) / 2,
                                    area.y + (area.height - height) / 2, width, height},
                       bottom());
}

void WindowGtk::moveResize(GdkRectangle r) {
  // Once it is shown, a frame asked for is the application's, which the launch's does not undo.
  if (launchPlacedUntil_ != 0) fillsAtLaunch_ = false;
  requested_ = r;
  gtk_window_move(widget(), r.x, r.y);
  gtk_window_resize(widget(), r.width, r.height);
}

void WindowGtk::setFrame(const Frame& frame, bool /*animate: the desktop has no animation*/) {
  const GdkRectangle r = rootFromFrame(frame, bottom());
  if (!wayland()) {
    moveResize(r);
    return;
  }
  // Only the compositor places the window: a frame that fills the work area is its maximised
  // state, any other frame only gives the size.
  if (const auto area = workarea(); area && fills(r, *area)) {
    requestedMaximised_ = true;
    gtk_window_maximize(widget());
    return;
  }
  if (tiledByCompositor()) {
    // The compositor tiles the window and keeps its size: the window stays as it is, and says so.
    return;
  }
  if (maximised().value_or(false)) {
    requestedMaximised_ = false;
    gtk_window_unmaximize(widget());
  }
  gtk_window_resize(widget(), r.width, r.height);
}

void WindowGtk::setFrameOrigin(Point origin) {
  if (wayland()) return;
  GdkRectangle r = rootFrame();
  const GdkRectangle wanted =
      rootFromFrame(Frame{origin.x, origin.y, double(r.width), double(r.height)}, bottom());
  r.x = wanted.x;
  r.y = wanted.y;
  if (launchPlacedUntil_ != 0) fillsAtLaunch_ = false;
  requested_ = r;
  gtk_window_move(widget(), r.x, r.y);
}

gboolean WindowGtk::onConfigure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
  auto* self = static_cast<WindowGtk*>(data);
  const GdkRectangle now{event->x, event->y, event->width, event->height};
  const bool resized = now.width != self->reported_.width || now.height != self->reported_.height;
  self->reported_ = now;
  // X or the compositor has answered: from here on its word counts, not the request.
  self->requested_.reset();
  self->requestedMaximised_.reset();
  // A configure that leaves the size is no sure answer: GTK makes such events itself. A request
  // the compositor did not carry out is told by the reply that waits for it (App).
  if (resized) self->resizePending_ = true;
  self->fillLaunchMonitor();
  return FALSE;
}

gboolean WindowGtk::onMap(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<WindowGtk*>(data);
  // The window manager may place the window only after it is mapped: its first placements are
  // awaited for a moment.
  if (self->fillsAtLaunch_) self->launchPlacedUntil_ = g_get_monotonic_time() + 2 * G_USEC_PER_SEC;
  self->fillLaunchMonitor();
  return FALSE;
}

void WindowGtk::fillLaunchMonitor() {
  if (!fillsAtLaunch_ || launchPlacedUntil_ == 0) return;
  if (g_get_monotonic_time() > launchPlacedUntil_) {
    fillsAtLaunch_ = false;
    return;
  }
  const auto area = workarea();
  if (!area || fills(rootFrame(), *area)) return;
  moveResize(*area);
}

void WindowGtk::onSizeAllocate(GtkWidget*, GdkRectangle*, gpointer data) {
  // The resize is told once the web view has its new size: the page hears of it after the
  // size has been sent to the web process, so that a page measuring itself on the "fenster"
  // event finds the new size, not the one before.
  auto* self = static_cast<WindowGtk*>(data);
  if (std::exchange(self->resizePending_, false) && self->state_->delegate) {
    self->state_->delegate->windowDidResize();
  }
}

std::optional<Frame> WindowGtk::screenVisibleFrame() const {
  GdkDisplay* display = gtk_widget_get_display(widget_.get());
  GdkWindow* window = gtk_widget_get_window(widget_.get());
  GdkMonitor* monitor = nullptr;
  if (window) {
    monitor = gdk_display_get_monitor_at_window(display, window);
  } else {
    const GdkRectangle r = rootFrame();
    monitor = gdk_display_get_monitor_at_point(display, r.x + r.width / 2, r.y + r.height / 2);
  }
  if (!monitor) return std::nullopt;
  return workareaFrame(monitor, primaryBottom(display));
}

// ---- Background -----------------------------------------------------------------------------

void WindowGtk::setBackground(const Colour& colour) {
  const GdkRGBA rgba{colour.red, colour.green, colour.blue, colour.alpha};
  background_ = rgba;
  if (state_->web) state_->web->setWindowBackground(rgba);
  // gdk_rgba_to_string writes numbers independent of the locale, as CSS wants them.
  const GCharPtr text(gdk_rgba_to_string(&rgba));
  const GCharPtr css(g_strdup_printf(
      "window, window.background { background-color: %s; background-image: none; }", text.get()));

  GtkStyleContext* style = gtk_widget_get_style_context(widget_.get());
  if (css_) gtk_style_context_remove_provider(style, GTK_STYLE_PROVIDER(css_.get()));
  css_ = GObjectPtr<GtkCssProvider>::adopt(gtk_css_provider_new());
  gtk_css_provider_load_from_data(css_.get(), css.get(), -1, nullptr);
  gtk_style_context_add_provider(style, GTK_STYLE_PROVIDER(css_.get()),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  setServerBackground();
}

void WindowGtk::onRealize(GtkWidget*, gpointer data) {
  static_cast<WindowGtk*>(data)->setServerBackground();
}

// GDK makes its X windows black until the application first draws, and the first drawing waits
// for the launch to finish its turn of the main loop (WebKit's context, the view, the web
// process's start). With the window's colour as its X background the server fills the window
// with it the moment it maps it. Wayland has nothing of the kind: a surface shows what the
// application drew.
void WindowGtk::setServerBackground() {
#ifdef GDK_WINDOWING_X11
  GdkWindow* window = gtk_widget_get_window(widget_.get());
  if (!window || !GDK_IS_X11_WINDOW(window)) return;
  const GdkRGBA opaque{background_.red, background_.green, background_.blue, 1};
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gdk_window_set_background_rgba(window, &opaque);
  G_GNUC_END_IGNORE_DEPRECATIONS
#endif
}

// ---- Minimising and showing ---------------------------------------------------------------

gboolean WindowGtk::onWindowState(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto* self = static_cast<WindowGtk*>(data);
  if (event->changed_mask & GDK_WINDOW_STATE_MAXIMIZED) self->requestedMaximised_.reset();
  if (event->changed_mask & GDK_WINDOW_STATE_ICONIFIED) {
    self->iconified_ = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  }
  // A new size is told once the web view has it; a state of its own is told now.
  if ((event->changed_mask & (kMaxStates | kTiled)) && !self->resizePending_ &&
      self->state_->delegate) {
    self->state_->delegate->windowDidChangeState();
  }
  return FALSE;
}

bool WindowGtk::isMinimized() const { return iconified_ || hiddenAsMinimised_; }

void WindowGtk::minimize() {
  if (!gtk_widget_get_visible(widget_.get())) return;
  if (canIconify(widget_.get())) {
    gtk_window_iconify(widget());
  } else {
    hiddenAsMinimised_ = true;
    gtk_widget_hide(widget_.get());
  }
}

void WindowGtk::unminimize() {
  if (hiddenAsMinimised_) {
    hiddenAsMinimised_ = false;
    gtk_widget_show(widget_.get());
  }
  gtk_window_deiconify(widget());
  present();
}

void WindowGtk::bringToFront() {
  hiddenAsMinimised_ = false;
  gtk_widget_show_all(widget_.get());
  present();
}

void WindowGtk::present() {
  // With the server's current time the window manager's focus-stealing prevention lets the
  // window come forward, as a user's own request would.
  gtk_window_present_with_time(widget(), serverTime(widget_.get()));
}

bool WindowGtk::isShownAndNotMinimised() const {
  return gtk_widget_get_visible(widget_.get()) && !isMinimized();
}

std::optional<bool> WindowGtk::maximised() const {
  if (!wayland()) return std::nullopt;
  if (requestedMaximised_) return requestedMaximised_;
  GdkWindow* window = gtk_widget_get_window(widget_.get());
  if (!window) return gtk_window_is_maximized(widget()) != FALSE;
  const GdkWindowState state = gdk_window_get_state(window);
  return (state & kMaxStates) != 0 || (state & kTiled) == kTiled;
}

bool WindowGtk::tiledByCompositor() const {
  GdkWindow* window = gtk_widget_get_window(widget_.get());
  if (!window || !wayland()) return false;
  const GdkWindowState state = gdk_window_get_state(window);
  return (state & kTiled) == kTiled && (state & kMaxStates) == 0;
}

// ---- Moving and resizing by the compositor ------------------------------------------------

bool WindowGtk::beginMove() {
  if (!wayland()) return false;
  // The button is up already: there is nothing to move.
  if (!state_->press) return true;
  const GdkEventButton& press = state_->press->button;
  gtk_window_begin_move_drag(widget(), int(press.button), int(press.x_root), int(press.y_root),
                             press.time);
  releaseAfterCompositorDrag(*state_->press);
  state_->compositorMove = true;
  return true;
}

bool WindowGtk::beginResize(std::string_view edge) {
  if (!wayland()) return false;
  bool known = false;
  const GdkWindowEdge e = edgeFrom(edge, &known);
  if (!known || !state_->press) return true;
  const GdkEventButton& press = state_->press->button;
  gtk_window_begin_resize_drag(widget(), e, int(press.button), int(press.x_root), int(press.y_root),
                               press.time);
  releaseAfterCompositorDrag(*state_->press);
  return true;
}

void WindowGtk::releaseAfterCompositorDrag(const GdkEvent& press) {
  // The compositor has the pointer until the drag ends and then hands it back without the
  // release; the page would go on believing the button is down, and take the next move of the
  // pointer for a drag of its own.
  EventPtr release(gdk_event_copy(&press));
  state_->press.reset();
  state_->staleButtons = true;
  release->type = GDK_BUTTON_RELEASE;
  release->button.state =
      GdkModifierType(release->button.state | (GDK_BUTTON1_MASK << (release->button.button - 1)));
  gtk_main_do_event(release.get());
}

// ---- Keys -----------------------------------------------------------------------------------

gboolean WindowGtk::onKeyPress(GtkWidget* widget, GdkEventKey* event, gpointer data) {
  auto* self = static_cast<WindowGtk*>(data);
  GtkWindow* window = GTK_WINDOW(widget);
  // Quitting stays with the host, so no page can keep the user from it.
  if (hostKey(self->state_->app, event) && gtk_window_activate_key(window, event)) return TRUE;
  // GTK would run the menu's accelerators before the focused widget sees the key; the page gets
  // it first instead, as web views do elsewhere. The web view takes every key and answers later:
  // a key the page left comes back through gtk_main_do_event, this handler runs again, and this
  // time the web view passes it on, so the accelerators below get it.
  if (gtk_window_propagate_key_event(window, event)) return TRUE;
  if (gtk_window_activate_key(window, event)) return TRUE;
  const guint modifiers = event->state & gtk_accelerator_get_default_mod_mask();
  if (event->keyval == GDK_KEY_F10 && modifiers == 0) {
    // Without a menu bar in the window this is the way to the menu, as on the GNOME desktop.
    self->popupMenu(reinterpret_cast<const GdkEvent*>(event));
    return TRUE;
  }
  // What GtkWindow's own handler would do last. That handler must never run after this one: it
  // would hand the key to the web view once more, which would send it to the page again.
  gtk_bindings_activate_event(G_OBJECT(widget), event);
  return TRUE;
}

void WindowGtk::popupMenu(const GdkEvent* trigger) {
  if (!popup_) {
    GMenuModel* model = gtk_application_get_menubar(state_->app);
    if (!model) return;
    popup_ = GObjectPtr<GtkWidget>::adopt(gtk_menu_new_from_model(model));
    // Attached to the window, the items find the application's actions through it.
    gtk_menu_attach_to_widget(GTK_MENU(popup_.get()), widget_.get(), nullptr);
  }
  gtk_menu_popup_at_widget(GTK_MENU(popup_.get()), widget_.get(), GDK_GRAVITY_NORTH_WEST,
                           GDK_GRAVITY_NORTH_WEST, trigger);
  gtk_menu_shell_select_first(GTK_MENU_SHELL(popup_.get()), FALSE);
}

// ---- Closing --------------------------------------------------------------------------------

gboolean WindowGtk::onDelete(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<WindowGtk*>(data)->close();
  // The widget always stays: the application ends instead when closing is agreed.
  return TRUE;
}

void WindowGtk::performClose() { close(); }

void WindowGtk::close() {
  DesktopDelegate* d = state_->delegate;
  if (d && d->windowShouldClose()) d->windowWillClose();
}

}  // namespace wivo::gtk
