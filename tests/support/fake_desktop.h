#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "corelink/kern_base.h"
#include "platform/desktop.h"

namespace wivo::test {

// Declared ahead because a window refers to its desktop; the two window methods that use the
// desktop's members are defined below it, once its type is complete.
class FakeDesktop;

class FakeWindow final : public Window {
 public:
  explicit FakeWindow(FakeDesktop& desktop, const WindowSettings& settings)
      : desktop_(desktop),
        settings(settings),
        frame_(settings.contentRect),
        background(settings.background) {}

  Frame frame() const override { return frame_; }
  void setFrame(const Frame& frame, bool animate) override {
    const bool resized = frame.width != frame_.width || frame.height != frame_.height;
    frame_ = frame;
    frameSets.push_back({frame, animate});
    if (resized) notifyResize();
  }
  void setFrameOrigin(Point origin) override {
    frame_.x = origin.x;
    frame_.y = origin.y;
    originSets.push_back(origin);
  }
  std::optional<Frame> screenVisibleFrame() const override { return screen; }
  void setBackground(const Colour& colour) override { background = colour; }
  bool isMinimized() const override { return minimized; }
  void minimize() override { minimized = true; }
  void unminimize() override { minimized = false; }
  void bringToFront() override;
  void performClose() override;
  bool hasAttachedDialog() const override { return sheets > 0; }
  std::optional<bool> maximised() const override { return compositorMax; }
  // Where the compositor places the window it carries out the move; `moveEnds` ends it.
  bool beginMove() override {
    if (!compositorMax) return false;
    ++compositorMoves;
    return true;
  }

  // Where the compositor places the window: its word on the maximised state, and a change of
  // that state that leaves the size as it is.
  std::optional<bool> compositorMax;
  void stateChanges(bool max);
  int compositorMoves = 0;
  void moveEnds();

  struct FrameSet {
    Frame frame;
    bool animate;
  };

  // Sets the frame as the user or window manager would: no record, but a resize notification.
  void userSetsFrame(const Frame& frame) {
    const bool resized = frame.width != frame_.width || frame.height != frame_.height;
    frame_ = frame;
    if (resized) notifyResize();
  }

  FakeDesktop& desktop_;
  WindowSettings settings;
  Frame frame_;
  Colour background;
  std::optional<Frame> screen;  // visible frame of the window's screen
  bool minimized = false;
  bool shown = false;
  bool closed = false;
  int orderFrontCount = 0;
  int sheets = 0;
  std::vector<FrameSet> frameSets;
  std::vector<Point> originSets;

 private:
  void notifyResize();
};

class FakeWebView final : public WebView {
 public:
  explicit FakeWebView(const WebViewSettings& settings) : settings(settings) {}

  void evaluateJavaScript(std::string_view script) override { scripts.emplace_back(script); }
  // The page runs a script only when the test says so: `reportDone` completes every script
  // handed over so far.
  void evaluateJavaScript(std::string_view script, std::function<void()> done) override {
    scripts.emplace_back(script);
    isOpen.push_back(std::move(done));
  }
  bool reportDone() {
    auto now = std::move(isOpen);
    isOpen.clear();
    for (auto& f : now) {
      if (f) f();
    }
    return !now.empty();
  }
  // Completes only the oldest script that has not completed.
  bool firstDone() {
    if (isOpen.empty()) return false;
    auto f = std::move(isOpen.front());
    isOpen.erase(isOpen.begin());
    if (f) f();
    return true;
  }
  void load(std::string_view url, double timeoutSeconds) override {
    if (log) log->push_back("load");
    loads.emplace_back(url);
    loadTimeout = timeoutSeconds;
  }
  void loadAlternateHtml(std::string_view html, std::string_view url) override {
    alternate.emplace_back(html, url);
  }
  void reload() override { ++reloads; }
  void print(const PrintSettings& settings) override { prints.push_back(settings); }
  void setDropHandler(std::function<void(std::vector<std::string>)> callback) override {
    dropped = std::move(callback);
  }
  void performEditingCommand(EditingCommand command) override { editing.push_back(command); }

  WebViewSettings settings;
  std::vector<std::string> scripts;
  std::vector<std::function<void()>> isOpen;
  std::vector<std::string> loads;
  std::vector<std::pair<std::string, std::string>> alternate;  // html, url
  std::vector<std::string>* log = nullptr;                     // the desktop's
  double loadTimeout = 0;
  int reloads = 0;
  std::vector<PrintSettings> prints;
  std::function<void(std::vector<std::string>)> dropped;  // takes the dropped URLs
  std::vector<EditingCommand> editing;
};

class FakeDesktop final : public Desktop {
 public:
  // The order in which things happened, for launch-order tests ("menu", "window", "webview",
  // "alert:<text>", "terminate", "activate", "open:<uri>", ...).
  std::vector<std::string> log;

  // May stay null: resizes then go unreported, performClose leaves the window open and terminate
  // only records the request.
  DesktopDelegate* delegate = nullptr;

  std::optional<MenuTree> menu;
  std::optional<Frame> mainScreen = Frame{0, 0, 1920, 1050};
  FakeWindow* window = nullptr;
  FakeWebView* web = nullptr;
  int terminateRequests = 0;
  int terminatedNow = 0;
  int relinquished = 0;
  int activations = 0;

  struct Sheet {
    PanelSettings settings;
    PanelCallback done;
  };
  std::vector<Sheet> sheets;  // open sheets, oldest first

  std::vector<std::string> openedURIs;
  bool openSucceeds = true;
  std::vector<std::string> revealed;
  std::vector<std::string> alerts;  // informative texts

  unsigned buttons = 0;
  Point pointer;
  std::map<MonitorId, MonitorHandler> monitors;
  MonitorId nextMonitor = 1;
  bool monitorsAvailable = true;

  void setMainMenu(const MenuTree& tree) override {
    menu = tree;
    log.push_back("menu");
  }
  void terminate() override {
    ++terminateRequests;
    log.push_back("terminate");
    if (delegate && delegate->applicationShouldTerminate() == TerminateReply::Now) {
      ++terminatedNow;
      log.push_back("terminated");
    }
  }
  void relinquishInstance() override {
    ++relinquished;
    log.push_back("relinquish");
  }
  void activateApplication() override {
    ++activations;
    log.push_back("activate");
  }
  void hideApplication() override { log.push_back("hide"); }
  void hideOtherApplications() override { log.push_back("hideOthers"); }
  void showAboutPanel() override { log.push_back("about"); }
  std::optional<Frame> mainScreenVisibleFrame() const override { return mainScreen; }
  // The visible frames of further screens beside the main one.
  std::vector<Frame> screens;
  std::optional<Frame> screenVisibleFrameAt(Point p) const override {
    auto contains = [p](const Frame& f) {
      return p.x >= f.x && p.x < f.maxX() && p.y >= f.y && p.y < f.maxY();
    };
    if (mainScreen && contains(*mainScreen)) return mainScreen;
    for (const Frame& f : screens) {
      if (contains(f)) return f;
    }
    return std::nullopt;
  }

  std::unique_ptr<Window> createWindow(const WindowSettings& settings) override {
    auto w = std::make_unique<FakeWindow>(*this, settings);
    w->screen = mainScreen;
    window = w.get();
    log.push_back("window");
    return w;
  }
  std::unique_ptr<WebView> createWebView(Window&, const WebViewSettings& settings) override {
    auto v = std::make_unique<FakeWebView>(settings);
    web = v.get();
    v->log = &log;
    log.push_back("webview");
    return v;
  }

  void showFileDialog(Window& w, const PanelSettings& settings, PanelCallback done) override {
    // Makes hasAttachedDialog true until endSheet lowers the count again.
    static_cast<FakeWindow&>(w).sheets++;
    sheets.push_back({settings, std::move(done)});
    log.push_back("sheet");
  }
  // Ends the open sheet at `index`, confirmed or cancelled, with the chosen paths.
  void endSheet(std::size_t index, bool confirmed, std::vector<std::string> paths) {
    // Moved out and erased before `done` runs, because the callback may open another sheet and so
    // change the vector. The window's count drops first too, so the callback no longer finds this
    // sheet attached. An index without an open sheet makes `at` throw.
    Sheet sheet = std::move(sheets.at(index));
    sheets.erase(sheets.begin() + static_cast<long>(index));
    if (window) window->sheets--;
    sheet.done(confirmed, std::move(paths));
  }

  bool openURL(std::string_view uri) override {
    openedURIs.emplace_back(uri);
    // Logged whatever openSucceeds says, so that a refused attempt shows up too.
    log.push_back("open:" + std::string(uri));
    return openSucceeds;
  }
  void revealInFileViewer(std::string_view path) override { revealed.emplace_back(path); }

  void runAlert(std::string_view message, std::string_view informative,
                std::string_view button) override {
    alertMessage = std::string(message);
    alertButton = std::string(button);
    alerts.emplace_back(informative);
    log.push_back("alert:" + std::string(informative));
  }
  std::string alertMessage;
  std::string alertButton;

  // The two-button alerts asked, in order; the last one is answered with `antworten`.
  struct Frage {
    std::string message, informative, confirm, decline;
    std::function<void(bool)> done;
    bool isOpen = true;
  };
  std::vector<Frage> fragen;
  std::function<void()> askAlert(std::string_view message, std::string_view informative,
                                 std::string_view confirm, std::string_view decline,
                                 std::function<void(bool)> done) override {
    fragen.push_back({std::string(message), std::string(informative), std::string(confirm),
                      std::string(decline), std::move(done)});
    log.push_back("ask:" + std::string(message));
    const std::size_t i = fragen.size() - 1;
    return [this, i] {
      fragen[i].isOpen = false;
      fragen[i].done = nullptr;
      log.push_back("withdrawn");
    };
  }
  bool frageOpen() const { return !fragen.empty() && fragen.back().isOpen; }
  void antworten(bool confirm) {
    Frage& f = fragen.back();
    f.isOpen = false;
    auto done = std::move(f.done);
    if (done) done(confirm);
  }

  unsigned pressedMouseButtons() const override { return buttons; }
  Point mouseLocation() const override { return pointer; }

  std::optional<MonitorId> addLocalMonitor(EventMask mask, MonitorHandler handler) override {
    if (!monitorsAvailable) return std::nullopt;
    // Holds the mask of the latest call only; sendEvent does not filter by it and hands over
    // whatever type the test names.
    monitorMask = mask;
    const MonitorId id = nextMonitor++;
    monitors[id] = std::move(handler);
    return id;
  }
  void removeMonitor(MonitorId id) override { monitors.erase(id); }
  EventMask monitorMask = 0;

  // Delivers an event to the installed monitors; true when every monitor passed it on.
  bool sendEvent(EventType type) {
    bool pass = true;
    auto copy = monitors;  // a handler may remove itself
    // The handler stands left of `&&` so that it runs even after an earlier one returned false:
    // with replies false and true both are called and the result is false. Without monitors the
    // result is true.
    for (auto& [id, handler] : copy) pass = handler(Event{type}) && pass;
    return pass;
  }
  // Moves the pointer with the left button held and delivers the drag event.
  bool drag(Point to) {
    // Set before delivery, so that a handler calling mouseLocation gets the new position.
    // `buttons` stays as the test left it.
    pointer = to;
    return sendEvent(EventType::LeftMouseDragged);
  }
};

inline void FakeWindow::performClose() {
  desktop_.log.push_back("performClose");
  if (desktop_.delegate && desktop_.delegate->windowShouldClose()) {
    // Set before windowWillClose, so that the delegate already finds the window closed. When
    // windowShouldClose refuses, only the log entry remains.
    closed = true;
    desktop_.delegate->windowWillClose();
  }
}

inline void FakeWindow::bringToFront() {
  desktop_.log.push_back("front");
  ++orderFrontCount;
  shown = true;
}

inline void FakeWindow::stateChanges(bool max) {
  compositorMax = max;
  if (desktop_.delegate) desktop_.delegate->windowDidChangeState();
}

inline void FakeWindow::moveEnds() {
  if (desktop_.delegate) desktop_.delegate->windowDidEndMove();
}

inline void FakeWindow::notifyResize() {
  if (desktop_.delegate) desktop_.delegate->windowDidResize();
}

// A core channel whose behaviour the test scripts and whose traffic it reads.
class FakeKern final : public KernBase {
 public:
  struct Shared {
    std::vector<std::string> sent;  // lines sent, in order, "Q" included
    std::vector<std::string>* log = nullptr;
    std::optional<Error> startError;
    bool runs = false;
    int beendenCalls = 0;
    int starts = 0;
    bool callbacksSetAtStart = false;
    bool held = false;  // whether the owner holds the channel now
  };

  explicit FakeKern(std::shared_ptr<Shared> shared) : s(std::move(shared)) {}

  std::optional<Error> start() override {
    s->starts++;
    s->callbacksSetAtStart = zeileReceived && ended;
    if (s->log) s->log->push_back("starten");
    if (s->startError) return s->startError;
    s->runs = true;
    return std::nullopt;
  }
  void send(std::string zeile) override {
    if (s->log) s->log->push_back("senden:" + zeile);
    s->sent.push_back(std::move(zeile));
  }
  void beenden() override {
    s->beendenCalls++;
    if (quitSent) return;
    quitSent = true;
    send("Q");
  }
  bool runs() const override { return s->runs; }
  void hold() override { s->held = true; }
  void resume() override { s->held = false; }

  std::optional<ProcessEnd> endAt() const override { return endValue; }

  // The core process ends by itself.
  void ends(std::optional<ProcessEnd> how = std::nullopt) {
    s->runs = false;
    endValue = how;
    if (ended) ended();
  }
  // The core writes a line.
  void says(std::string_view line) {
    // As the real channel does, the line is followed by readable bytes that are not part of it.
    std::string padded(line);
    padded.append(kZeilenPadding, '\0');
    if (zeileReceived) zeileReceived(std::string_view(padded).substr(0, line.size()));
  }

  std::shared_ptr<Shared> s;
  bool quitSent = false;
  std::optional<ProcessEnd> endValue;
};

}  // namespace wivo::test
