#include <cstring>
#include <memory>
#include <string>

#include "platform/gtk/backend.h"
#include "platform/gtk/warm_up.h"

namespace wivo::gtk {

namespace {

// Developer mode: the page's console and uncaught errors reach the host with their source and
// line. Frame 2 of a stack taken in the wrapper is the caller of console.*.
constexpr const char* kConsoleScript = R"js((() => {
  const post = (level, source, line, text) => {
    try { window.webkit.messageHandlers.wivoKonsole.postMessage([level, source, line, text]); }
    catch (e) {}
  };
  const where = () => {
    const frame = (new Error().stack || '').split('\n')[2] || '';
    const m = /@?([^@]*):(\d+):\d+$/.exec(frame);
    return m ? [m[1], Number(m[2])] : ['', 0];
  };
  const text = args => args.map(a => {
    if (typeof a === 'string') return a;
    if (a instanceof Error) return String(a);
    try { const j = JSON.stringify(a); return j === undefined ? String(a) : j; }
    catch (e) { return String(a); }
  }).join(' ');
  for (const level of ['log', 'info', 'warn', 'error', 'debug']) {
    const original = console[level];
    console[level] = function (...args) {
      const [source, line] = where();
      post(level, source, line, text(args));
      return original.apply(this, args);
    };
  }
  // What wivoEingang throws is reported as it leaves the function: a call the host evaluates on
  // its own never turns into an error event, so without this its failure would vanish. A batch
  // rethrows the same error from a timer, which is then not reported a second time.
  const reported = new WeakSet();
  let reportedValue;
  const report = e => {
    let source = '', line = 0;
    if (e !== null && (typeof e === 'object' || typeof e === 'function')) {
      reported.add(e);
      const m = /@?([^@]*):(\d+):\d+$/.exec(String(e.stack || '').split('\n')[0] || '');
      if (m) [source, line] = [m[1], Number(m[2])];
    } else {
      reportedValue = e;
    }
    post('uncaught', source, line, text([e]));
  };
  let eingang;
  Object.defineProperty(window, 'wivoEingang', {
    configurable: true, enumerable: true,
    get: () => eingang,
    set: f => {
      eingang = typeof f !== 'function' ? f : function (...args) {
        try { return f.apply(this, args); } catch (e) { report(e); throw e; }
      };
    },
  });
  addEventListener('error', e => {
    if (!(e instanceof ErrorEvent)) return;
    const x = e.error;
    if (x !== null && (typeof x === 'object' || typeof x === 'function') && reported.has(x)) return;
    if (x !== undefined && x === reportedValue) { reportedValue = undefined; return; }
    post('uncaught', e.filename || '', e.lineno || 0, e.message || '');
  });
  addEventListener('unhandledrejection', e => post('unhandledrejection', '', 0, text([e.reason])));
})();)js";

std::string jsText(JSCValue* array, guint index) {
  const auto v = GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property_at_index(array, index));
  std::string text;
  if (v && !jsc_value_is_undefined(v.get())) {
    const GCharPtr s(jsc_value_to_string(v.get()));
    if (s) text = s.get();
  }
  return text;
}

std::optional<std::string> requestUri(WebKitNavigationAction* action) {
  WebKitURIRequest* request = action ? webkit_navigation_action_get_request(action) : nullptr;
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  if (!uri || !*uri) return std::nullopt;
  return std::string(uri);
}

PermissionKind permissionKind(WebKitPermissionRequest* request) {
  if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) return PermissionKind::ClipboardRead;
  if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) return PermissionKind::Geolocation;
  if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return PermissionKind::Notifications;
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    if (webkit_user_media_permission_is_for_display_device(media)) {
      return PermissionKind::DisplayCapture;
    }
    // A request for both is decided as one for the camera.
    if (webkit_user_media_permission_is_for_video_device(media)) return PermissionKind::Camera;
    return PermissionKind::Microphone;
  }
  if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request)) return PermissionKind::DeviceInfo;
  if (WEBKIT_IS_POINTER_LOCK_PERMISSION_REQUEST(request)) return PermissionKind::PointerLock;
  if (WEBKIT_IS_MEDIA_KEY_SYSTEM_PERMISSION_REQUEST(request)) return PermissionKind::MediaKeySystem;
  if (WEBKIT_IS_WEBSITE_DATA_ACCESS_PERMISSION_REQUEST(request)) {
    return PermissionKind::WebsiteDataAccess;
  }
  return PermissionKind::Other;
}

// WebKit copies a view it paints without compositing into the widget with cairo's SOURCE
// operator, so its transparent pixels replace the window's colour beneath them instead of
// letting it show: black on an X window without alpha, the desktop behind the window on
// Wayland; with GDK drawing with GL the page did not show at all. Painted into a group of its own
// first, the view's pixels are laid over the window's colour. The group covers only the area
// being drawn, but a frame of the whole window costs some 3 ms more on a software X server.
struct WivoWebView {
  WebKitWebView parent;
};
struct WivoWebViewClass {
  WebKitWebViewClass parent;
};
G_DEFINE_TYPE(WivoWebView, wivo_web_view, WEBKIT_TYPE_WEB_VIEW)

void wivo_web_view_init(WivoWebView*) {}

gboolean draw(GtkWidget* widget, cairo_t* cr) {
  cairo_push_group_with_content(cr, CAIRO_CONTENT_COLOR_ALPHA);
  const gboolean handled = GTK_WIDGET_CLASS(wivo_web_view_parent_class)->draw(widget, cr);
  cairo_pop_group_to_source(cr);
  cairo_paint(cr);
  return handled;
}

void wivo_web_view_class_init(WivoWebViewClass* klass) { GTK_WIDGET_CLASS(klass)->draw = &draw; }

}  // namespace

WebViewGtk::WebViewGtk(std::shared_ptr<DesktopState> state, WindowGtk& window,
                       WebKitWebContext* context, const WebViewSettings& settings, bool automation)
    : state_(std::move(state)), windowSheets_(window.sheetCounter()) {
  // The message channel is registered before the view exists: the view takes its content
  // manager when it is made.
  content_ = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  webkit_user_content_manager_register_script_message_handler(content_.get(), "wivo");
  signals_.connect(content_.get(), "script-message-received::wivo",
                   G_CALLBACK(&WebViewGtk::onScriptMessage), this);
  if (settings.developerExtras) {
    webkit_user_content_manager_register_script_message_handler(content_.get(), "wivoKonsole");
    signals_.connect(content_.get(), "script-message-received::wivoKonsole",
                     G_CALLBACK(&WebViewGtk::onConsoleMessage), this);
    const GOwned<WebKitUserScript, webkit_user_script_unref> script(
        webkit_user_script_new(kConsoleScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    webkit_user_content_manager_add_script(content_.get(), script.get());
  }

  if (settings.mediaScript) {
    webkit_user_content_manager_register_script_message_handler(content_.get(), "wivoMedien");
    signals_.connect(content_.get(), "script-message-received::wivoMedien",
                     G_CALLBACK(&WebViewGtk::onMediaRequest), this);
    const GOwned<WebKitUserScript, webkit_user_script_unref> script(
        webkit_user_script_new(settings.mediaScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    webkit_user_content_manager_add_script(content_.get(), script.get());
  }

  const auto prefsHeld = GObjectPtr<WebKitSettings>::adopt(webkit_settings_new());
  WebKitSettings* prefs = prefsHeld.get();
  webkit_settings_set_enable_developer_extras(prefs, settings.developerExtras ? TRUE : FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(prefs, FALSE);
  // Without accelerated compositing the web process needs no GL context and layer buffers: a
  // third less memory for host and WebKit together, while WebGL, canvas, media and CSS 3D
  // transforms keep working (painted in software). docs/benchmarks.md has the measures.
  // Under a WebDriver session WebKit's own default stays: its screenshot waits for a
  // composited frame, which a view painted without compositing never presents.
  if (!automation) {
    webkit_settings_set_hardware_acceleration_policy(prefs,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  // Magnification has no setting here; pinch events are held back by the desktop's event
  // filter, and WebKitGTK does not zoom on Ctrl+scroll by itself.

  // When the host kept GL from GDK, the view paints the window's colour where the page is
  // transparent, in the web process, where the page's background is painted anyway, and
  // follows the window's colour: the same pixels as the transparent view laid over the window,
  // without a copy more per frame. Where GDK may draw with GL (the user's GDK_GL, a WebDriver
  // session) the view stays transparent and is drawn into a group.
  ownHintergrund_ = gdkGlIsOwn();
  widget_ = GObjectPtr<GtkWidget>::adopt(GTK_WIDGET(
      g_object_new(ownHintergrund_ ? WEBKIT_TYPE_WEB_VIEW : wivo_web_view_get_type(), "web-context",
                   context, "user-content-manager", content_.get(), "settings", prefs,
                   "is-controlled-by-automation", automation ? TRUE : FALSE, nullptr)));

  if (ownHintergrund_) {
    setWindowBackground(window.background());
  } else {
    const GdkRGBA transparent{0, 0, 0, 0};
    webkit_web_view_set_background_color(view(), &transparent);
  }

  signals_.connect(widget_.get(), "decide-policy", G_CALLBACK(&WebViewGtk::onDecidePolicy), this);
  signals_.connect(widget_.get(), "create", G_CALLBACK(&WebViewGtk::onCreate), this);
  signals_.connect(widget_.get(), "web-process-terminated",
                   G_CALLBACK(&WebViewGtk::onProcessTerminated), this);
  signals_.connect(widget_.get(), "load-changed", G_CALLBACK(&WebViewGtk::onLoadChanged), this);
  if (settings.developerExtras) {
    signals_.connect(widget_.get(), "key-press-event", G_CALLBACK(&WebViewGtk::onDeveloperKey),
                     this);
  }
  // The session closes its browsing context when the client ends it.
  if (automation) {
    signals_.connect(widget_.get(), "close", G_CALLBACK(&WebViewGtk::onAutomationClose), this);
  }
  // Every request is answered here; WebKit's default would deny each one, the clipboard too.
  signals_.connect(widget_.get(), "permission-request",
                   G_CALLBACK(&WebViewGtk::onPermissionRequest), this);
  signals_.connect(widget_.get(), "query-permission-state",
                   G_CALLBACK(&WebViewGtk::onQueryPermissionState), this);
  // WebKit's drag handlers run after the signal's ordinary handlers, so these see every drag
  // signal first: the data WebKit fetched while the pointer moved over the view, and the drop
  // before WebKit hands it to the page.
  signals_.connect(widget_.get(), "drag-data-received", G_CALLBACK(&WebViewGtk::onDragDataReceived),
                   this);
  signals_.connect(widget_.get(), "drag-leave", G_CALLBACK(&WebViewGtk::onDragLeave), this);
  signals_.connect(widget_.get(), "drag-drop", G_CALLBACK(&WebViewGtk::onDragDrop), this);
  // Moved onto a monitor of another scale, the window often keeps its size in points, and a new
  // size may come before the new scale: the page hears of the window once more when the view has
  // its new scale. WebKit's own handler, connected when the view was made, has by then sent the
  // scale to the web process, ahead of the event.
  signals_.connect(widget_.get(), "notify::scale-factor", G_CALLBACK(&WebViewGtk::onScaleFactor),
                   this);

  gtk_container_add(GTK_CONTAINER(window.widget()), widget_.get());
  gtk_widget_grab_focus(widget_.get());
  state_->web = this;
}

WebViewGtk::~WebViewGtk() {
  if (dropDeadline_) g_source_remove(dropDeadline_);
  if (dropBereit_) g_source_remove(dropBereit_);
  signals_.disconnectAll();
  if (state_->web == this) state_->web = nullptr;
  gtk_widget_destroy(widget_.get());
}

// ---- Requests from the application ------------------------------------------------------------

// A script given the page's own address as its source counts as the page's: an error it throws
// later (from a timer, say) reaches the page's error handlers with its message and object, not
// as the bare "Script error." of a script from elsewhere.
const char* WebViewGtk::scriptSource() { return webkit_web_view_get_uri(view()); }

void WebViewGtk::evaluateJavaScript(std::string_view script) {
  // With its length given the script needs no terminating NUL, so it is passed as it is.
  webkit_web_view_evaluate_javascript(view(), script.data(), gssize(script.size()), nullptr,
                                      scriptSource(), nullptr, nullptr, nullptr);
}

void WebViewGtk::evaluateJavaScript(std::string_view script, std::function<void()> done) {
  webkit_web_view_evaluate_javascript(
      view(), script.data(), gssize(script.size()), nullptr, scriptSource(), nullptr,
      [](GObject* source, GAsyncResult* result, gpointer blob) {
        std::unique_ptr<std::function<void()>> f(static_cast<std::function<void()>*>(blob));
        GErrorPtr failure;
        GObjectPtr<JSCValue>::adopt(webkit_web_view_evaluate_javascript_finish(
            WEBKIT_WEB_VIEW(source), result, out(failure)));
        if (*f) (*f)();
      },
      new std::function<void()>(std::move(done)));
}

void WebViewGtk::load(std::string_view url, double /*timeoutSeconds*/) {
  // WebKitGTK has no time-out per request; a load that never finishes is not cut short.
  webkit_web_view_load_uri(view(), std::string(url).c_str());
}

void WebViewGtk::loadAlternateHtml(std::string_view html, std::string_view url) {
  const std::string u(url);
  webkit_web_view_load_alternate_html(view(), std::string(html).c_str(), u.c_str(), u.c_str());
}

void WebViewGtk::reload() { webkit_web_view_reload(view()); }

void WebViewGtk::setWindowBackground(const GdkRGBA& colour) {
  if (!ownHintergrund_) return;
  // The window's colours are opaque; the view's is then, whatever a caller gave.
  const GdkRGBA opaque{colour.red, colour.green, colour.blue, 1};
  webkit_web_view_set_background_color(view(), &opaque);
}

void WebViewGtk::setDropHandler(std::function<void(std::vector<std::string>)> dropped) {
  dropped_ = std::move(dropped);
}

void WebViewGtk::performEditingCommand(EditingCommand command) {
  const char* name = WEBKIT_EDITING_COMMAND_COPY;
  switch (command) {
    case EditingCommand::Cut:
      name = WEBKIT_EDITING_COMMAND_CUT;
      break;
    case EditingCommand::Copy:
      name = WEBKIT_EDITING_COMMAND_COPY;
      break;
    case EditingCommand::Paste:
      name = WEBKIT_EDITING_COMMAND_PASTE;
      break;
  }
  webkit_web_view_execute_editing_command(view(), name);
}

// ---- Signals of the web view
// ---------------------------------------------------------------------

void WebViewGtk::onScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                 gpointer data) {
  auto* self = static_cast<WebViewGtk*>(data);
  DesktopDelegate* d = self->delegate();
  if (!d) return;
  JSCValue* value = result ? webkit_javascript_result_get_js_value(result) : nullptr;
  if (!value || !jsc_value_is_string(value)) {
    d->didReceiveScriptMessage(std::nullopt);
    return;
  }
  // The one copy JavaScriptCore makes to hand the text out; the delegate reads it in place.
  const GBytesPtr bytes(jsc_value_to_string_as_bytes(value));
  gsize size = 0;
  const char* text =
      bytes ? static_cast<const char*>(g_bytes_get_data(bytes.get(), &size)) : nullptr;
  d->didReceiveScriptMessage(std::string_view(text ? text : "", size));
}

gboolean WebViewGtk::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                    WebKitPolicyDecisionType type, gpointer data) {
  auto* self = static_cast<WebViewGtk*>(data);
  DesktopDelegate* d = self->delegate();
  if (!d) return FALSE;
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
      const auto url = requestUri(webkit_navigation_policy_decision_get_navigation_action(nav));
      if (d->decidePolicyForNavigation(url)) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
      auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
      d->createWebView(requestUri(webkit_navigation_policy_decision_get_navigation_action(nav)));
      // No second view is ever made.
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    default:
      return FALSE;  // responses: WebKit's default
  }
}

GtkWidget* WebViewGtk::onCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  auto* self = static_cast<WebViewGtk*>(data);
  if (DesktopDelegate* d = self->delegate()) d->createWebView(requestUri(action));
  return nullptr;
}

void WebViewGtk::onScaleFactor(GObject*, GParamSpec*, gpointer data) {
  auto* self = static_cast<WebViewGtk*>(data);
  if (DesktopDelegate* d = self->delegate()) d->windowDidResize();
}

void WebViewGtk::onProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason,
                                     gpointer data) {
  auto* self = static_cast<WebViewGtk*>(data);
  WebProcessEnd endAt;
  endAt.sandboxed = webkit_web_context_get_sandbox_enabled(webkit_web_view_get_context(view));
  endAt.pageHadLoaded = self->seiteLoaded_;
  if (DesktopDelegate* d = self->delegate()) d->webContentProcessDidTerminate(endAt);
}

void WebViewGtk::onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_FINISHED) static_cast<WebViewGtk*>(data)->seiteLoaded_ = true;
}

void WebViewGtk::onConsoleMessage(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                  gpointer data) {
  auto* self = static_cast<WebViewGtk*>(data);
  DesktopDelegate* d = self->delegate();
  JSCValue* value = result ? webkit_javascript_result_get_js_value(result) : nullptr;
  if (!d || !value || !jsc_value_is_array(value)) return;
  const auto zeile = GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property_at_index(value, 2));
  const long line =
      zeile && jsc_value_is_number(zeile.get()) ? long(jsc_value_to_double(zeile.get())) : 0;
  d->didReceiveConsoleMessage(jsText(value, 0), jsText(value, 1), line, jsText(value, 3));
}

void WebViewGtk::onMediaRequest(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer data) {
  auto* self = static_cast<WebViewGtk*>(data);
  if (DesktopDelegate* d = self->delegate()) d->mediaAddressRequested();
}

gboolean WebViewGtk::onDeveloperKey(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* self = static_cast<WebViewGtk*>(data);
  const auto mods = event->state & gtk_accelerator_get_default_mod_mask();
  if (event->keyval == GDK_KEY_F5 && mods == GDK_SHIFT_MASK) {
    if (DesktopDelegate* d = self->delegate()) d->developerRestartCore();
    return TRUE;
  }
  const bool f5 = event->keyval == GDK_KEY_F5 && mods == 0;
  const bool ctrlR =
      (event->keyval == GDK_KEY_r || event->keyval == GDK_KEY_R) && mods == GDK_CONTROL_MASK;
  if (!f5 && !ctrlR) return FALSE;
  webkit_web_view_reload(self->view());
  return TRUE;
}

void WebViewGtk::onAutomationClose(WebKitWebView*, gpointer data) {
  auto* self = static_cast<WebViewGtk*>(data);
  if (DesktopDelegate* d = self->delegate()) d->automationSessionDidEnd();
}

bool WebViewGtk::permitted(PermissionKind kind) const {
  DesktopDelegate* d = delegate();
  if (!d) return false;
  const char* uri = webkit_web_view_get_uri(view());
  std::optional<std::string> url;
  if (uri && *uri) url.emplace(uri);
  return d->decidePermission(kind, url);
}

gboolean WebViewGtk::onPermissionRequest(WebKitWebView*, WebKitPermissionRequest* request,
                                         gpointer data) {
  auto* self = static_cast<WebViewGtk*>(data);
  if (self->permitted(permissionKind(request))) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
  return TRUE;
}

gboolean WebViewGtk::onQueryPermissionState(WebKitWebView*, WebKitPermissionStateQuery* query,
                                            gpointer data) {
  auto* self = static_cast<WebViewGtk*>(data);
  const char* name = webkit_permission_state_query_get_name(query);
  const PermissionKind kind = permissionKindFromName(name ? name : "");
  webkit_permission_state_query_finish(query, self->permitted(kind)
                                                  ? WEBKIT_PERMISSION_STATE_GRANTED
                                                  : WEBKIT_PERMISSION_STATE_DENIED);
  return TRUE;
}

// ---- Drops ----------------------------------------------------------------------------------

namespace {

// A drop waits no longer than this for its file list; then the page gets it without paths.
constexpr guint kDropDeadlineMs = 3000;

GdkAtom uriList() {
  static const GdkAtom atom = gdk_atom_intern_static_string("text/uri-list");
  return atom;
}

bool offersUriList(GdkDragContext* context) {
  return g_list_find(gdk_drag_context_list_targets(context), uriList()) != nullptr;
}

std::vector<std::string> urisOf(GtkSelectionData* data) {
  std::vector<std::string> uris;
  const GStrvPtr list(gtk_selection_data_get_uris(data));
  for (char** u = list.get(); u && *u; ++u) uris.emplace_back(*u);
  return uris;
}

}  // namespace

// A source may give its file list only once the drop has come, or the drop may come before the
// list WebKit asked for: the drop is then held back from WebKit, and so from the page, until the
// list is there, so that the paths are recorded before the page's marked message can ask for them.
bool WebViewGtk::listMissing(GdkDragContext* context) const {
  if (!offersUriList(context)) return false;
  if (drop_.drag.get() != context || !drop_.uris) return true;
  return drop_.uris->empty() && !drop_.asked;
}

void WebViewGtk::listRequests(guint time) {
  drop_.asked = true;
  drop_.uris.reset();
  gtk_drag_get_data(widget_.get(), drop_.drag.get(), uriList(), time);
}

void WebViewGtk::onDragDataReceived(GtkWidget*, GdkDragContext* context, gint, gint,
                                    GtkSelectionData* data, guint, guint, gpointer self_) {
  auto* self = static_cast<WebViewGtk*>(self_);
  if (!data || gtk_selection_data_get_target(data) != uriList()) return;
  Drop& a = self->drop_;
  if (a.drag.get() != context) {
    if (a.held) self->releaseDrop();
    a = Drop{};
    a.drag = GObjectPtr<GdkDragContext>::retain(context);
  }
  a.uris = urisOf(data);
  if (!a.held) return;
  if (a.uris->empty() && !a.asked) {
    self->listRequests(a.when);
    return;
  }
  // WebKit's own handler of this signal runs after this one and takes the list for the page;
  // the drop follows once it has.
  if (!self->dropBereit_) self->dropBereit_ = g_idle_add(&WebViewGtk::onDropBereit, self);
}

void WebViewGtk::onDragLeave(GtkWidget* widget, GdkDragContext* context, guint, gpointer self_) {
  auto* self = static_cast<WebViewGtk*>(self_);
  // GTK takes leave of the target just before it delivers a drop. WebKit would end the drag at
  // that, so a drop that is to be held keeps the leave from WebKit.
  GdkEvent* event = gtk_get_current_event();
  const bool drop = event && event->type == GDK_DROP_START;
  if (event) gdk_event_free(event);
  if (drop && context != self->released_ && self->listMissing(context)) {
    g_signal_stop_emission_by_name(widget, "drag-leave");
  }
}

gboolean WebViewGtk::onDragDrop(GtkWidget*, GdkDragContext* context, gint x, gint y, guint time,
                                gpointer self_) {
  auto* self = static_cast<WebViewGtk*>(self_);
  if (context == self->released_) return FALSE;  // the held drop, now WebKit's
  Drop& a = self->drop_;
  if (!self->listMissing(context)) {
    if (a.drag.get() == context && a.uris && !a.uris->empty() && self->dropped_) {
      self->dropped_(*a.uris);
    }
    a = Drop{};
    return FALSE;
  }
  if (a.drag.get() != context) {
    a = Drop{};
    a.drag = GObjectPtr<GdkDragContext>::retain(context);
  }
  a.held = true;
  a.x = x;
  a.y = y;
  a.when = time;
  if (a.uris) self->listRequests(time);
  if (!self->dropDeadline_) {
    self->dropDeadline_ = g_timeout_add(kDropDeadlineMs, &WebViewGtk::onDropDeadline, self);
  }
  return TRUE;  // handled: WebKit sees the drop when it is let go
}

gboolean WebViewGtk::onDropDeadline(gpointer self_) {
  auto* self = static_cast<WebViewGtk*>(self_);
  self->dropDeadline_ = 0;
  self->releaseDrop();
  return G_SOURCE_REMOVE;
}

gboolean WebViewGtk::onDropBereit(gpointer self_) {
  auto* self = static_cast<WebViewGtk*>(self_);
  self->dropBereit_ = 0;
  self->releaseDrop();
  return G_SOURCE_REMOVE;
}

void WebViewGtk::releaseDrop() {
  if (dropDeadline_) g_source_remove(std::exchange(dropDeadline_, 0));
  if (dropBereit_) g_source_remove(std::exchange(dropBereit_, 0));
  Drop a = std::exchange(drop_, Drop{});
  if (!a.held) return;
  if (a.uris && !a.uris->empty() && dropped_) dropped_(*a.uris);
  released_ = a.drag.get();
  gboolean handled = FALSE;
  g_signal_emit_by_name(widget_.get(), "drag-drop", a.drag.get(), a.x, a.y, a.when, &handled);
  released_ = nullptr;
  // Without a taker the source still learns that the drop is over.
  if (!handled) gtk_drag_finish(a.drag.get(), FALSE, FALSE, a.when);
}

}  // namespace wivo::gtk
