// The floor: the least a WebKitGTK 4.1 program must do to play the host's part in the benchmark.
// One window, one web view, the script message handler "wivo", replies by evaluating script, and
// the scheme "wivo" served from disk. It speaks to the bench page and to the driver exactly as the
// host and the bench core do together (bench/host/protokoll.h), so every figure of the host has
// its counterpart here. Usage: wivo_floor <ui folder>; the driver's FIFOs come by environment.

#include <fcntl.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "bench/host/protocol.h"

namespace wivo::bench {
namespace {

// The guarded call the host makes; with the trial "bloss" the bare call `window.wivoEingang(…)`,
// which the script engine takes as JSONP: read with its JSON reader, not compiled.
std::string_view kCall = "window.wivoEingang && window.wivoEingang(";
// Lines of the flood per evaluation. The next evaluation waits for the previous one to finish,
// which keeps the page's own timers running between them.
constexpr std::int64_t kFloodBatch = 4096;

struct Floor {
  std::string ui;
  WebKitWebView* web = nullptr;
  int control = -1;
  int result = -1;
  std::string controlRest;

  std::int64_t markTime = 0;
  std::size_t rttTarget = 0;
  std::vector<std::int64_t> rttTimes;
  std::int64_t floodTarget = 0;
  std::int64_t floodNext = 0;
  std::size_t herBytes = 0;
  long herRest = 0;
  std::int64_t herTime = 0;
  std::string herScript;

  void report(const std::string& zeile) {
    if (result >= 0) writeAll(result, zeile + "\n");
  }

  // With the trial "rueckruf", as the host hands its calls over: with a completion callback.
  bool callback = false;

  void evaluate(const std::string& script) {
    GAsyncReadyCallback done = nullptr;
    if (callback) {
      done = [](GObject* source, GAsyncResult* result, gpointer) {
        GError* failure = nullptr;
        JSCValue* value =
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &failure);
        if (value) g_object_unref(value);
        g_clear_error(&failure);
      };
    }
    webkit_web_view_evaluate_javascript(web, script.data(), gssize(script.size()), nullptr, nullptr,
                                        nullptr, done, nullptr);
  }

  void call(std::string_view json) {
    std::string script;
    script.reserve(kCall.size() + json.size() + 1);
    script.append(kCall).append(json).append(")");
    evaluate(script);
  }

  void message(std::string_view text, std::int64_t t);
  void command(const std::string& zeile);
  void sendHer();
  void floodBatch();
};

void Floor::message(std::string_view text, std::int64_t t) {
  if (text.size() >= kLargeAb) {
    report("hin " + std::to_string(text.size()) + " " + std::to_string(markTime) + " " +
           std::to_string(t));
    call("{\"b\":\"ok\"}");
  } else if (text.starts_with("e")) {
    call("{\"r\":" + jsonString(text) + ",\"z\":null}");
    if (rttTarget == 0) return;
    rttTimes.push_back(t);
    if (rttTimes.size() < rttTarget) return;
    std::string zeile = "rtt";
    for (auto z : rttTimes) zeile.append(" ").append(std::to_string(z));
    report(zeile);
    rttTimes.clear();
    rttTarget = 0;
  } else if (text == "!hallo") {
    report("hallo " + std::to_string(t));
  } else if (text == "!mark") {
    markTime = t;
  } else if (text == "!los") {
    floodNext = 0;
    floodBatch();
  } else if (text == "!da") {
    report("her " + std::to_string(herBytes) + " " + std::to_string(herTime) + " " +
           std::to_string(t));
    if (--herRest > 0) {
      sendHer();
    } else {
      report("ergebnis {\"art\":\"her\",\"g\":" + std::to_string(herBytes) + "}");
      herScript.clear();
      herScript.shrink_to_fit();
    }
  } else if (text.starts_with("!ergebnis ")) {
    report("ergebnis " + std::string(text.substr(10)));
  }
}

void Floor::command(const std::string& zeile) {
  if (zeile.starts_with("rtt ")) {
    rttTarget = std::strtoull(zeile.c_str() + 4, nullptr, 10);
    rttTimes.clear();
    rttTimes.reserve(rttTarget);
  } else if (zeile.starts_with("flut ")) {
    floodTarget = std::strtoll(zeile.c_str() + 5, nullptr, 10);
  } else if (zeile.starts_with("her ")) {
    char* feed = nullptr;
    herBytes = std::strtoull(zeile.c_str() + 4, &feed, 10);
    herRest = std::strtol(feed, nullptr, 10);
    // Made before the clock starts: only the way to the page is measured.
    const std::string payload = herPayload(herBytes);
    herScript.clear();
    herScript.append(kCall).append(payload).append(")");
    if (herRest > 0) sendHer();
    return;
  }
  if (auto text = seitenCommand(zeile)) call(*text);
}

void Floor::sendHer() {
  herTime = nowNs();
  evaluate(herScript);
}

// One evaluation holds a run of calls; the next run follows once it has finished.
void Floor::floodBatch() {
  if (floodNext >= floodTarget) return;
  const std::int64_t until = std::min(floodTarget, floodNext + kFloodBatch);
  std::string script;
  script.reserve(std::size_t(until - floodNext) * (kFloodZeile + 24));
  for (; floodNext < until; ++floodNext) {
    script += "window.wivoEingang(";
    appendFloodPayload(script, floodNext);
    script += ");";
  }
  webkit_web_view_evaluate_javascript(
      web, script.data(), gssize(script.size()), nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer blob) {
        GError* failure = nullptr;
        JSCValue* value =
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &failure);
        if (value) g_object_unref(value);
        g_clear_error(&failure);
        static_cast<Floor*>(blob)->floodBatch();
      },
      this);
}

void onMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer blob) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return;
  GBytes* bytes = jsc_value_to_string_as_bytes(value);
  gsize length = 0;
  const char* text = static_cast<const char*>(g_bytes_get_data(bytes, &length));
  const std::int64_t t = nowNs();
  static_cast<Floor*>(blob)->message(std::string_view(text ? text : "", length), t);
  g_bytes_unref(bytes);
}

gboolean onControl(gint fd, GIOCondition, gpointer blob) {
  auto* floor = static_cast<Floor*>(blob);
  char block[4096];
  const ssize_t n = ::read(fd, block, sizeof block);
  if (n <= 0) return G_SOURCE_CONTINUE;
  floor->controlRest.append(block, std::size_t(n));
  std::size_t lf;
  while ((lf = floor->controlRest.find('\n')) != std::string::npos) {
    const std::string zeile = floor->controlRest.substr(0, lf);
    floor->controlRest.erase(0, lf + 1);
    floor->command(zeile);
  }
  return G_SOURCE_CONTINUE;
}

const char* contentType(std::string_view path) {
  auto ends = [&](std::string_view e) { return path.ends_with(e); };
  if (ends(".html")) return "text/html; charset=utf-8";
  if (ends(".js")) return "text/javascript; charset=utf-8";
  if (ends(".css")) return "text/css; charset=utf-8";
  return "application/octet-stream";
}

// The file the URL names in the ui folder, streamed from disk; 404 when there is none. The
// driver's page never leaves the folder, so there is no containment test.
void onSchema(WebKitURISchemeRequest* request, gpointer blob) {
  auto* floor = static_cast<Floor*>(blob);
  std::string path = webkit_uri_scheme_request_get_path(request);
  while (path.starts_with('/')) path.erase(0, 1);
  if (path.empty()) path = "index.html";
  path = floor->ui + "/" + path;

  GFile* file = g_file_new_for_path(path.c_str());
  GFileInputStream* stream = g_file_read(file, nullptr, nullptr);
  g_object_unref(file);
  GFileInfo* info = stream ? g_file_input_stream_query_info(stream, G_FILE_ATTRIBUTE_STANDARD_SIZE,
                                                            nullptr, nullptr)
                           : nullptr;
  WebKitURISchemeResponse* antwort;
  SoupMessageHeaders* head = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (info) {
    const goffset groesse = g_file_info_get_size(info);
    g_object_unref(info);
    antwort = webkit_uri_scheme_response_new(G_INPUT_STREAM(stream), groesse);
    webkit_uri_scheme_response_set_content_type(antwort, contentType(path));
    soup_message_headers_append(head, "Content-Type", contentType(path));
    soup_message_headers_append(head, "Cache-Control", "no-store");
    soup_message_headers_append(head, "Content-Length", std::to_string(groesse).c_str());
  } else {
    GInputStream* emptyIt = g_memory_input_stream_new();
    antwort = webkit_uri_scheme_response_new(emptyIt, 0);
    g_object_unref(emptyIt);
    webkit_uri_scheme_response_set_status(antwort, 404, nullptr);
    webkit_uri_scheme_response_set_content_type(antwort, "text/plain");
    soup_message_headers_append(head, "Content-Type", "text/plain");
  }
  webkit_uri_scheme_response_set_http_headers(antwort, head);
  webkit_uri_scheme_request_finish_with_response(request, antwort);
  g_object_unref(antwort);
  if (stream) g_object_unref(stream);
}

}  // namespace
}  // namespace wivo::bench

int main(int argc, char** argv) {
  using namespace wivo::bench;
  gtk_init(&argc, &argv);
  if (argc < 2) {
    g_printerr("usage: wivo_floor <ui folder>\n");
    return 2;
  }
  static Floor floor;
  floor.ui = argv[1];
  if (const char* e = std::getenv("WIVO_BENCH_ERGEBNIS"))
    floor.result = ::open(e, O_WRONLY | O_CLOEXEC);
  if (const char* s = std::getenv("WIVO_BENCH_STEUER")) {
    floor.control = ::open(s, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (floor.control >= 0) g_unix_fd_add(floor.control, G_IO_IN, &onControl, &floor);
  }

  // One setting or more at a time for the memory and typing measures (docs/benchmarks.md), by
  // name, comma-separated:
  // WIVO_BODEN_VERSUCH=dokument,druck,netzdruck,seitencache,hwbedarf,hwnie,eigener,taste2ms,bloss,
  // rueckruf,sandkasten.
  // "druck" gives the web processes, "netzdruck" the network process, the memory-pressure settings
  // of WIVO_BODEN_DRUCK ("<limit MiB>/<conservative>/<strict>/<poll s>", each part optional, e.g.
  // "256/0.2/0.4/2"; WebKit's defaults where left out); "eigener" a context of its own without
  // them.
  const std::string attempt =
      std::getenv("WIVO_BODEN_VERSUCH") ? std::getenv("WIVO_BODEN_VERSUCH") : "";
  auto with = [&](std::string_view name) {
    return ("," + attempt + ",").find("," + std::string(name) + ",") != std::string::npos;
  };
  auto printEinstellungen = [] {
    WebKitMemoryPressureSettings* print = webkit_memory_pressure_settings_new();
    const char* text = std::getenv("WIVO_BODEN_DRUCK") ? std::getenv("WIVO_BODEN_DRUCK") : "";
    std::vector<std::string> parts(1);
    for (const char* c = text; *c; ++c) {
      if (*c == '/')
        parts.emplace_back();
      else
        parts.back() += *c;
    }
    parts.resize(4);
    if (!parts[0].empty())
      webkit_memory_pressure_settings_set_memory_limit(
          print, guint(std::strtoul(parts[0].c_str(), nullptr, 10)));
    // The strict threshold first: WebKit refuses a conservative one that is not below it.
    if (!parts[2].empty())
      webkit_memory_pressure_settings_set_strict_threshold(print,
                                                           std::strtod(parts[2].c_str(), nullptr));
    if (!parts[1].empty())
      webkit_memory_pressure_settings_set_conservative_threshold(
          print, std::strtod(parts[1].c_str(), nullptr));
    if (!parts[3].empty())
      webkit_memory_pressure_settings_set_poll_interval(print,
                                                        std::strtod(parts[3].c_str(), nullptr));
    return print;
  };
  if (with("netzdruck")) {
    WebKitMemoryPressureSettings* print = printEinstellungen();
    webkit_website_data_manager_set_memory_pressure_settings(print);
    webkit_memory_pressure_settings_free(print);
  }
  WebKitWebContext* context = webkit_web_context_get_default();
  if (with("druck") || with("eigener")) {
    WebKitMemoryPressureSettings* print = with("druck") ? printEinstellungen() : nullptr;
    context = WEBKIT_WEB_CONTEXT(
        g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", print, nullptr));
    if (print) webkit_memory_pressure_settings_free(print);
  }
  if (with("dokument"))
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  // The web process in WebKit's sandbox, as the host runs it.
  if (with("sandkasten")) webkit_web_context_set_sandbox_enabled(context, TRUE);
  webkit_web_context_register_uri_scheme(context, "wivo", &onSchema, &floor, nullptr);
  WebKitSecurityManager* safety = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(safety, "wivo");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(safety, "wivo");

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler(content, "wivo");
  g_signal_connect(content, "script-message-received::wivo", G_CALLBACK(&onMessage), &floor);
  WebKitSettings* einstellungen = webkit_settings_new();
  if (with("seitencache")) webkit_settings_set_enable_page_cache(einstellungen, FALSE);
  if (with("hwbedarf")) {
    webkit_settings_set_hardware_acceleration_policy(einstellungen,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_ON_DEMAND);
  }
  if (with("bloss")) kCall = "window.wivoEingang(";
  floor.callback = with("rueckruf");
  if (with("hwnie")) {
    webkit_settings_set_hardware_acceleration_policy(einstellungen,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  floor.web = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                           "user-content-manager", content, "settings",
                                           einstellungen, nullptr));
  g_object_unref(einstellungen);
  // The host's window colour, on the view as its background and on the window below it.
  const GdkRGBA farbe{((kWindowFarbe >> 16) & 0xff) / 255.0, ((kWindowFarbe >> 8) & 0xff) / 255.0,
                      (kWindowFarbe & 0xff) / 255.0, 1.0};
  webkit_web_view_set_background_color(floor.web, &farbe);

  // The host's window fills the primary monitor's work area; so does this one.
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GdkRectangle area{0, 0, 1400, 880};
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* m = gdk_display_get_primary_monitor(display);
  if (!m) m = gdk_display_get_monitor(display, 0);
  if (m) {
    gdk_monitor_get_workarea(m, &area);
  }
  gtk_window_set_default_size(GTK_WINDOW(window), area.width, area.height);
  gchar* colourText = gdk_rgba_to_string(&farbe);
  gchar* css =
      g_strdup_printf("window { background-color: %s; background-image: none; }", colourText);
  GtkCssProvider* style = gtk_css_provider_new();
  gtk_css_provider_load_from_data(style, css, -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(style),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(style);
  g_free(css);
  g_free(colourText);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(floor.web));
  // A known cost on every key, to show what the typing measure can tell apart: each key press
  // waits 2 ms in the window's handler, as busy work, before the web view gets it.
  if (with("taste2ms")) {
    g_signal_connect(window, "key-press-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEventKey*, gpointer) -> gboolean {
                       const std::int64_t until = nowNs() + 2'000'000;
                       while (nowNs() < until) {
                       }
                       return FALSE;
                     }),
                     nullptr);
  }
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(floor.web, "wivo://app/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
