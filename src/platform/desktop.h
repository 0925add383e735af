#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/types.h"

namespace wivo {

// ---- Window -------------------------------------------------------------------------------

struct WindowSettings {
  Frame contentRect;  // y-up points
  std::string title;
  Colour background;
  // The smallest size the user may give the window. Where the compositor resizes the window it is
  // told this size, fitted to the screen; elsewhere the application's drags keep to it.
  Size minimum;
};

class Window {
 public:
  virtual ~Window() = default;

  virtual Frame frame() const = 0;
  virtual void setFrame(const Frame& frame, bool animate) = 0;
  virtual void setFrameOrigin(Point origin) = 0;
  // Visible frame (work area) of the screen the window is on; nothing when it is on none.
  virtual std::optional<Frame> screenVisibleFrame() const = 0;
  virtual void setBackground(const Colour& colour) = 0;
  virtual bool isMinimized() const = 0;
  virtual void minimize() = 0;
  virtual void unminimize() = 0;
  virtual void bringToFront() = 0;
  // Asks the delegate's windowShouldClose, and closes (windowWillClose) when it agrees.
  virtual void performClose() = 0;
  // True while a dialog of ours (file chooser, print dialog) is attached to the window.
  virtual bool hasAttachedDialog() const = 0;

  // Where the compositor alone places windows (a Wayland session), the application can neither
  // read nor set a window's position: whether the window is maximised is the compositor's word,
  // and moving and resizing by drag are the compositor's, started from the press going on. Where
  // the application places the window itself, `maximised` is nothing (the frame tells) and the
  // drags return false.
  virtual std::optional<bool> maximised() const { return std::nullopt; }
  virtual bool beginMove() { return false; }
  // `edge` as the page names it: "r", "l", "o", "u", "ro", "ru", "lo", "lu".
  virtual bool beginResize(std::string_view /*edge*/) { return false; }
};

// ---- Web view -----------------------------------------------------------------------------

struct WebViewSettings {
  // The inspector, the page's console messages passed to the delegate, and reload keys.
  bool developerExtras = false;
  // Editable text is spell-checked in these languages (locale names such as "de_DE"), those with
  // an installed dictionary; none turns spell checking off.
  std::vector<std::string> spellCheckingLanguages;
  // Where the page's storage (local storage, IndexedDB, caches) lives; empty: the user's data
  // and cache folders, under the application's id.
  std::string storageFolder;
  // A script run at the start of every page document with the "wivoMedien" message handler, whose
  // messages reach the delegate as mediaAddressRequested; none when null.
  const char* mediaScript = nullptr;
};

// Features a page can only use with permission, as the web view asks for them.
enum class PermissionKind {
  ClipboardRead,   // reading text another program copied
  ClipboardWrite,  // writing the clipboard from script
  Geolocation,
  Camera,
  Microphone,
  DisplayCapture,  // recording the screen
  Notifications,
  DeviceInfo,  // the names of cameras and microphones
  PointerLock,
  MediaKeySystem,     // protected media
  WebsiteDataAccess,  // storage of another site in a frame
  Other,
};

// The kind a permission has by its name in the page's Permissions API
// (navigator.permissions.query), which a web view asks about by that name.
inline PermissionKind permissionKindFromName(std::string_view name) {
  static constexpr std::pair<std::string_view, PermissionKind> kNames[] = {
      {"clipboard-read", PermissionKind::ClipboardRead},
      {"clipboard-write", PermissionKind::ClipboardWrite},
      {"geolocation", PermissionKind::Geolocation},
      {"camera", PermissionKind::Camera},
      {"microphone", PermissionKind::Microphone},
      {"display-capture", PermissionKind::DisplayCapture},
      {"notifications", PermissionKind::Notifications},
      {"push", PermissionKind::Notifications},
      {"pointer-lock", PermissionKind::PointerLock},
      {"storage-access", PermissionKind::WebsiteDataAccess},
  };
  for (const auto& [n, kind] : kNames) {
    if (n == name) return kind;
  }
  return PermissionKind::Other;
}

// How the view is laid out on paper. Honoured only by a desktop that paginates the view itself;
// the GTK backend leaves pagination to the web view and the print dialog (print.cpp).
struct PrintSettings {
  int horizontalPagination = 1;  // 1: fit the content to the page width
  int verticalPagination = 0;    // 0: automatic page breaks
  bool horizontallyCentered = false;
  bool verticallyCentered = false;
};

// The editing commands of the Edit menu, carried out where the focus is in the page.
enum class EditingCommand { Cut, Copy, Paste };

class WebView {
 public:
  virtual ~WebView() = default;

  // Evaluates a script in the page; its result and errors are ignored.
  virtual void evaluateJavaScript(std::string_view script) = 0;
  // The same, and `done` is called on the main thread once the page has run the script (or it
  // failed, or the page went away).
  virtual void evaluateJavaScript(std::string_view script, std::function<void()> done) = 0;
  virtual void load(std::string_view url, double timeoutSeconds) = 0;
  // Shows `html` in place of the page at `url`, as the page one gets there would be shown: a
  // reload loads `url` itself.
  virtual void loadAlternateHtml(std::string_view html, std::string_view url) = 0;
  virtual void reload() = 0;
  // Shows the print dialog attached to the window and returns at once.
  virtual void print(const PrintSettings& settings) = 0;
  // Called with the URLs of a drop on the view (its text/uri-list, as the source gave it), before
  // the page sees the drop.
  virtual void setDropHandler(std::function<void(std::vector<std::string>)> dropped) = 0;
  virtual void performEditingCommand(EditingCommand command) = 0;
};

// ---- Panels, workspace, alerts -------------------------------------------------------------

struct PanelSettings {
  enum class Kind { Open, Save };
  Kind kind = Kind::Open;
  std::string title;    // the dialog window's title
  std::string message;  // a line shown in the dialog above the files; none when empty
  bool canChooseDirectories = false;
  bool canChooseFiles = true;
  bool canCreateDirectories = false;
  bool allowsMultipleSelection = false;
  bool showsHiddenFiles = false;
  // Honoured only by a desktop whose save dialog can hide a name's extension; the GTK backend
  // always shows the whole name (dialogs.cpp).
  bool extensionHidden = true;
  std::optional<std::string> nameFieldStringValue;
  std::optional<std::string> directory;  // a path; whether it exists is not tested
};

// `confirmed` is false when the user cancelled; paths are absolute file-system paths.
using PanelCallback = std::function<void(bool confirmed, std::vector<std::string> paths)>;

// ---- Pointer and event monitor --------------------------------------------------------------

enum class EventType { LeftMouseUp, LeftMouseDragged };

// A set of event types a monitor receives.
using EventMask = unsigned;
constexpr EventMask eventMask(EventType type) { return 1u << static_cast<unsigned>(type); }

struct Event {
  EventType type;
};

using MonitorId = std::uint64_t;
// Returns true to pass the event on to the window and the page, false to consume it.
using MonitorHandler = std::function<bool(const Event&)>;

// ---- Menu -----------------------------------------------------------------------------------

// What a menu item asks for. The desktop only shows the menu and reports the chosen item's action
// to the delegate (performMenuAction), which carries it out.
enum class MenuAction { About, Hide, HideOthers, Quit, Cut, Copy, Paste, Minimize, Zoom };

inline constexpr unsigned kModifierPrimary = 1u << 20;  // becomes Ctrl on this desktop
inline constexpr unsigned kModifierAlt = 1u << 19;      // becomes Alt

struct MenuItem {
  bool separator = false;
  std::string title;
  MenuAction action = MenuAction::About;
  std::string key;  // lower-case letter, empty for none
  unsigned modifiers = kModifierPrimary;
};

struct Menu {
  std::string title;
  std::vector<MenuItem> items;
};

struct MenuTree {
  std::vector<Menu> menus;
  int windowsMenu = -1;  // index of the Window menu
};

// ---- Callbacks the desktop makes to the application -----------------------------------------

enum class TerminateReply { Cancel = 0, Now = 1 };

// How the web process ended, as far as what follows depends on it.
struct WebProcessEnd {
  // It ran in WebKit's sandbox.
  bool sandboxed = false;
  // The page had finished loading at least once in the view.
  bool pageHadLoaded = false;
};

class DesktopDelegate {
 public:
  virtual ~DesktopDelegate() = default;

  virtual void applicationDidFinishLaunching() = 0;
  virtual void applicationOpenURLs(const std::vector<std::string>& urls) = 0;
  virtual bool applicationShouldHandleReopen(bool hasVisibleWindows) = 0;
  virtual TerminateReply applicationShouldTerminate() = 0;
  // The process's exit status once the application ends.
  virtual int exitStatus() const { return 0; }
  // The system ends the application (Ctrl+C or a hang-up in the terminal, a kill): there is no one
  // to ask, so the application quits for good.
  virtual void applicationMustTerminate() = 0;

  virtual bool windowShouldClose() = 0;
  virtual void windowWillClose() = 0;
  virtual void windowDidResize() = 0;
  // The window's maximised or tiled state changed without a new size (the compositor let it
  // float, or took it out of its maximised state and kept its size).
  virtual void windowDidChangeState() = 0;
  // A move of the window by the compositor, which the application started, has ended: the
  // window may be on another monitor now.
  virtual void windowDidEndMove() {}

  // An item of the main menu was chosen, or its shortcut pressed.
  virtual void performMenuAction(MenuAction action) = 0;

  // `body` is absent when the page posted something other than a string.
  virtual void didReceiveScriptMessage(std::optional<std::string_view> body) = 0;
  // Nothing when the request has no URL: the request is then left unanswered.
  virtual std::optional<SchemeResponse> startURLSchemeTask(
      const std::optional<std::string>& url) = 0;
  // True allows the navigation.
  virtual bool decidePolicyForNavigation(const std::optional<std::string>& url) = 0;
  // Whether the page shown at `pageUrl` may use a feature that needs permission.
  virtual bool decidePermission(PermissionKind kind, const std::optional<std::string>& pageUrl) = 0;
  // A request for a new window; no web view is ever made.
  virtual void createWebView(const std::optional<std::string>& url) = 0;
  virtual void webContentProcessDidTerminate(const WebProcessEnd& end) = 0;

  // With developer extras: a console message or an uncaught error of the page. `level` is the
  // console method, or "uncaught" / "unhandledrejection"; `line` is 0 when unknown.
  virtual void didReceiveConsoleMessage(std::string_view level, std::string_view source, long line,
                                        std::string_view text) = 0;
  // The WebDriver session that drove the app has ended.
  virtual void automationSessionDidEnd() = 0;
  // The page's media script asks where the page's media files are served.
  virtual void mediaAddressRequested() {}
  // With developer extras: the key that asks for the core to be started again (Shift+F5).
  virtual void developerRestartCore() {}
};

// ---- The desktop ----------------------------------------------------------------------------

class Desktop {
 public:
  virtual ~Desktop() = default;

  // Application
  virtual void setMainMenu(const MenuTree& menu) = 0;
  // A request to terminate: the delegate's applicationShouldTerminate decides. Once it answers
  // Now, nothing more runs: a real desktop ends the process before this returns.
  virtual void terminate() = 0;
  // The end is decided: a start from now on opens a new instance instead of handing over to this
  // one, which is about to end. Later calls do nothing.
  virtual void relinquishInstance() = 0;
  virtual void activateApplication() = 0;
  // Hides the application's windows until it is activated again.
  virtual void hideApplication() = 0;
  // Hides the windows of every other application, where the desktop lets an application do so.
  virtual void hideOtherApplications() = 0;
  // The desktop's standard panel about the application, under the name it was started with.
  virtual void showAboutPanel() = 0;

  // Screens
  virtual std::optional<Frame> mainScreenVisibleFrame() const = 0;
  // The visible frame of the screen that holds `point`; nothing when no screen does.
  virtual std::optional<Frame> screenVisibleFrameAt(Point point) const = 0;

  // Window and web view; the web view fills the window's content and has the "wivo" scheme and
  // message handler registered before it is made.
  virtual std::unique_ptr<Window> createWindow(const WindowSettings& settings) = 0;
  virtual std::unique_ptr<WebView> createWebView(Window& window,
                                                 const WebViewSettings& settings) = 0;

  // Panels, shown modal and attached to the window; one fresh panel per call.
  virtual void showFileDialog(Window& window, const PanelSettings& settings,
                              PanelCallback done) = 0;

  // Workspace
  // Hands a URI to the system's default handler; true when the system accepted it. A file URL is
  // handed on without looking at the file: the caller asks first whether it exists.
  virtual bool openURL(std::string_view uri) = 0;
  virtual void revealInFileViewer(std::string_view path) = 0;

  // Alerts: modal, returns when the button was pressed.
  virtual void runAlert(std::string_view message, std::string_view informative,
                        std::string_view button) = 0;
  // An alert with two buttons, modal for the window and shown without waiting for it: `done` gets
  // true for `confirm` (the default, Return) and false for `decline` or when the alert is closed.
  // The function returned withdraws it while it is open; `done` is then never called.
  virtual std::function<void()> askAlert(std::string_view message, std::string_view informative,
                                         std::string_view confirm, std::string_view decline,
                                         std::function<void(bool)> done) = 0;

  // Pointer
  virtual unsigned pressedMouseButtons() const = 0;  // bit 0: left button
  virtual Point mouseLocation() const = 0;

  // Event monitor for the application's own events.
  virtual std::optional<MonitorId> addLocalMonitor(EventMask mask, MonitorHandler handler) = 0;
  virtual void removeMonitor(MonitorId id) = 0;
};

}  // namespace wivo
