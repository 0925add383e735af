#pragma once

// The GTK 3 + WebKitGTK implementation of the desktop interface. It only translates: signals of
// the toolkit become calls on the delegate, requests of the application become toolkit calls.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop.h"
#include "platform/gtk/gobject_ptr.h"

namespace wivo::gtk {

class WindowGtk;
class WebViewGtk;

// What the backend's objects and their toolkit callbacks share. Callbacks that can outlive the
// desktop (dialogs, print jobs, the scheme handler) keep this alive and find `delegate` null once
// the desktop is gone.
struct EventDeleter {
  void operator()(GdkEvent* event) const { gdk_event_free(event); }
};
using EventPtr = std::unique_ptr<GdkEvent, EventDeleter>;

struct DesktopState {
  GtkApplication* app = nullptr;
  DesktopDelegate* delegate = nullptr;
  WindowGtk* window = nullptr;  // the window made last, while it exists
  WebViewGtk* web = nullptr;    // the web view made last, while it exists
  // The last button press, until its release: the compositor starts a move or resize only from a
  // press that is going on.
  EventPtr press;
  // From the end of a move or resize by the compositor to the next press: the toolkit never saw
  // the release and still counts the button as held.
  bool staleButtons = false;
  // From the start of a move by the compositor until the pointer comes back into the window,
  // which it does once the move has ended.
  bool compositorMove = false;
};

// Whether the display is a Wayland compositor's, which alone places windows.
bool onWayland(GdkDisplay* display);

// Ends the process at once: flushes the standard streams and leaves without running any
// destructor or atexit handler, so nothing can block on the way out.
[[noreturn]] void endProcess(int status);

class DesktopGtk final : public Desktop {
 public:
  // `automation`: a WebDriver server started the app, and its session drives the web view.
  // `sandbox`: the web process runs in WebKit's sandbox.
  DesktopGtk(GtkApplication* app, bool automation, bool sandbox);
  ~DesktopGtk() override;
  DesktopGtk(const DesktopGtk&) = delete;
  DesktopGtk& operator=(const DesktopGtk&) = delete;

  void setDelegate(DesktopDelegate* delegate) { state_->delegate = delegate; }
  DesktopDelegate* delegate() const { return state_->delegate; }
  const std::shared_ptr<DesktopState>& state() const { return state_; }

  // Application
  void setMainMenu(const MenuTree& menu) override;
  void terminate() override;
  void relinquishInstance() override;
  void activateApplication() override;
  void hideApplication() override;
  void hideOtherApplications() override;
  void showAboutPanel() override;

  // Screens
  std::optional<Frame> mainScreenVisibleFrame() const override;
  std::optional<Frame> screenVisibleFrameAt(Point point) const override;

  // Window and web view
  std::unique_ptr<Window> createWindow(const WindowSettings& settings) override;
  std::unique_ptr<WebView> createWebView(Window& window, const WebViewSettings& settings) override;

  // Panels
  void showFileDialog(Window& window, const PanelSettings& settings, PanelCallback done) override;

  // Workspace
  bool openURL(std::string_view uri) override;
  void revealInFileViewer(std::string_view path) override;

  // Alerts
  void runAlert(std::string_view message, std::string_view informative,
                std::string_view button) override;
  std::function<void()> askAlert(std::string_view message, std::string_view informative,
                                 std::string_view confirm, std::string_view decline,
                                 std::function<void(bool)> done) override;

  // Pointer
  unsigned pressedMouseButtons() const override;
  Point mouseLocation() const override;

  // Event monitor
  std::optional<MonitorId> addLocalMonitor(EventMask mask, MonitorHandler handler) override;
  void removeMonitor(MonitorId id) override;

  // Whether a window is shown and not minimised, for a reopen request.
  bool hasVisibleWindows() const;

 private:
  struct Monitor {
    EventMask mask;
    std::shared_ptr<MonitorHandler> handler;
  };

  static void filterEvent(GdkEvent* event, gpointer self);
  // True when a monitor consumed the event.
  bool deliverToMonitors(GdkEvent* event);
  void grabPointer();
  void ungrabPointer();

  WebKitWebContext* webContext(const std::string& storageFolder);
  void installMenuActions();
  void removeMenuActions();
  static void onActivateAction(GSimpleAction*, GVariant*, gpointer data);

  static WebKitWebView* onAutomationCreateWebView(WebKitAutomationSession*, gpointer self);
  static void onAutomationStarted(WebKitWebContext*, WebKitAutomationSession* session,
                                  gpointer self);

  std::shared_ptr<DesktopState> state_ = std::make_shared<DesktopState>();
  const bool automation_;
  const bool sandbox_;
  GObjectPtr<WebKitWebContext> context_;
  std::map<MonitorId, Monitor> monitors_;
  MonitorId nextMonitor_ = 1;
  GdkSeat* grabbedSeat_ = nullptr;
  std::vector<std::unique_ptr<std::pair<DesktopGtk*, MenuAction>>> actionData_;
  std::vector<std::string> actionNames_;
  bool relinquished_ = false;
};

class WindowGtk final : public Window {
 public:
  WindowGtk(std::shared_ptr<DesktopState> state, const WindowSettings& settings);
  ~WindowGtk() override;
  WindowGtk(const WindowGtk&) = delete;
  WindowGtk& operator=(const WindowGtk&) = delete;

  GtkWindow* widget() const { return GTK_WINDOW(widget_.get()); }
  // Counts the dialogs of ours open for this window; shared with the dialogs, which may outlive
  // the window.
  const std::shared_ptr<int>& sheetCounter() const { return sheets_; }
  bool isShownAndNotMinimised() const;
  // Shows the application's menu as a popup at the window's top left, for the keyboard.
  void popupMenu(const GdkEvent* trigger);

  Frame frame() const override;
  void setFrame(const Frame& frame, bool animate) override;
  void setFrameOrigin(Point origin) override;
  std::optional<Frame> screenVisibleFrame() const override;
  void setBackground(const Colour& colour) override;
  const GdkRGBA& background() const { return background_; }
  bool isMinimized() const override;
  void minimize() override;
  void unminimize() override;
  void bringToFront() override;
  void performClose() override;
  bool hasAttachedDialog() const override { return *sheets_ > 0; }
  std::optional<bool> maximised() const override;
  bool beginMove() override;
  bool beginResize(std::string_view edge) override;

 private:
  static gboolean onDelete(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean onConfigure(GtkWidget*, GdkEventConfigure* event, gpointer self);
  static void onSizeAllocate(GtkWidget*, GdkRectangle*, gpointer self);
  static gboolean onWindowState(GtkWidget*, GdkEventWindowState* event, gpointer self);
  static gboolean onMap(GtkWidget*, GdkEvent*, gpointer self);
  static void onRealize(GtkWidget*, gpointer self);
  static gboolean onKeyPress(GtkWidget*, GdkEventKey* event, gpointer self);

  void close();
  // The X server's own background of the window: the window's colour.
  void setServerBackground();
  // The frame in root coordinates: the one last asked for until X reports where the window is.
  GdkRectangle rootFrame() const;
  void moveResize(GdkRectangle r);
  void present();
  bool wayland() const;
  // Whether a tiling compositor holds the window tiled on all four sides, not maximised.
  bool tiledByCompositor() const;
  // The work area of the window's monitor, in root coordinates; nothing without a monitor.
  std::optional<GdkRectangle> workarea() const;
  // After the compositor took the pointer for a move or resize: the press's release, which the
  // compositor keeps to itself, is given to the web view.
  void releaseAfterCompositorDrag(const GdkEvent& press);

  std::shared_ptr<DesktopState> state_;
  GObjectPtr<GtkWidget> widget_;
  GObjectPtr<GtkCssProvider> css_;
  GdkRGBA background_{};
  GObjectPtr<GtkWidget> popup_;
  SignalGroup signals_;
  std::optional<GdkRectangle> requested_;
  GdkRectangle reported_{};
  // A new size reported and not yet given to the window's contents.
  bool resizePending_ = false;
  // Launched to fill its monitor's work area (X only): until shortly after it is mapped, a window
  // manager that places it on another monitor gets it back filling that one.
  bool fillsAtLaunch_ = false;
  gint64 launchPlacedUntil_ = 0;  // monotonic µs; 0 until it is mapped
  void fillLaunchMonitor();
  bool iconified_ = false;
  bool hiddenAsMinimised_ = false;
  // Where the compositor places the window: the state last asked of it, until it answers.
  std::optional<bool> requestedMaximised_;
  std::shared_ptr<int> sheets_ = std::make_shared<int>(0);
};

class WebViewGtk final : public WebView {
 public:
  // `automation`: the view is made to be driven by a WebDriver session.
  WebViewGtk(std::shared_ptr<DesktopState> state, WindowGtk& window, WebKitWebContext* context,
             const WebViewSettings& settings, bool automation);
  ~WebViewGtk() override;
  WebViewGtk(const WebViewGtk&) = delete;
  WebViewGtk& operator=(const WebViewGtk&) = delete;

  GtkWidget* widget() const { return widget_.get(); }
  WebKitWebView* view() const { return WEBKIT_WEB_VIEW(widget_.get()); }

  void evaluateJavaScript(std::string_view script) override;
  void evaluateJavaScript(std::string_view script, std::function<void()> done) override;
  void load(std::string_view url, double timeoutSeconds) override;
  void loadAlternateHtml(std::string_view html, std::string_view url) override;
  void reload() override;
  void print(const PrintSettings& settings) override;
  void setDropHandler(std::function<void(std::vector<std::string>)> dropped) override;
  void performEditingCommand(EditingCommand command) override;
  // The window's colour, which the view paints where the page is transparent when it draws
  // without GL (see the constructor).
  void setWindowBackground(const GdkRGBA& colour);

 private:
  const char* scriptSource();
  static void onScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result,
                              gpointer self);
  static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer self);
  static GtkWidget* onCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer self);
  static void onProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);
  static void onMediaRequest(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer data);
  static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static void onScaleFactor(GObject*, GParamSpec*, gpointer self);
  static void onConsoleMessage(WebKitUserContentManager*, WebKitJavascriptResult* result,
                               gpointer self);
  static gboolean onDeveloperKey(GtkWidget*, GdkEventKey* event, gpointer self);
  static void onAutomationClose(WebKitWebView*, gpointer self);
  static gboolean onPermissionRequest(WebKitWebView*, WebKitPermissionRequest* request,
                                      gpointer self);
  static gboolean onQueryPermissionState(WebKitWebView*, WebKitPermissionStateQuery* query,
                                         gpointer self);
  bool permitted(PermissionKind kind) const;
  static void onDragDataReceived(GtkWidget*, GdkDragContext* context, gint x, gint y,
                                 GtkSelectionData* data, guint info, guint time, gpointer self);
  static void onDragLeave(GtkWidget* widget, GdkDragContext* context, guint time, gpointer self);
  static gboolean onDragDrop(GtkWidget*, GdkDragContext* context, gint x, gint y, guint time,
                             gpointer self);
  static gboolean onDropDeadline(gpointer self);
  static gboolean onDropBereit(gpointer self);
  // Whether a drop of this drag must wait for its file list before WebKit may see it.
  bool listMissing(GdkDragContext* context) const;
  void listRequests(guint time);
  // Records the file list, then hands the held drop to WebKit.
  void releaseDrop();

  DesktopDelegate* delegate() const { return state_->delegate; }

  std::shared_ptr<DesktopState> state_;
  // Whether the view paints the window's colour as its own background (else it is transparent
  // and drawn into a group over the window's colour).
  bool ownHintergrund_ = false;
  std::shared_ptr<int> windowSheets_;
  GObjectPtr<WebKitUserContentManager> content_;
  GObjectPtr<GtkWidget> widget_;
  SignalGroup signals_;
  // A page has finished loading in this view: a web process ran here, so its sandbox works.
  bool seiteLoaded_ = false;
  std::function<void(std::vector<std::string>)> dropped_;
  // The text/uri-list of the last drag over the view, and a drop of it that waits for the list.
  struct Drop {
    GObjectPtr<GdkDragContext> drag;
    std::optional<std::vector<std::string>> uris;  // nothing until the list has come
    bool asked = false;                            // asked for once more at the drop
    bool held = false;
    gint x = 0;
    gint y = 0;
    guint when = 0;
  };
  Drop drop_;
  guint dropDeadline_ = 0;
  guint dropBereit_ = 0;
  GdkDragContext* released_ = nullptr;  // the drop being handed to WebKit right now
};

// Whether a key belongs to a menu item that runs before the page sees the key (quit).
bool hostKey(GtkApplication* app, const GdkEventKey* event);

}  // namespace wivo::gtk
