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

#include "bench/host/protokoll.h"

namespace wivo::bench {
namespace {

// The guarded call the host makes; with the trial "bloss" the bare call `window.wivoEingang(…)`,
// which the script engine takes as JSONP: read with its JSON reader, not compiled.
std::string_view kAufruf = "window.wivoEingang && window.wivoEingang(";
// Lines of the flood per evaluation. The next evaluation waits for the previous one to finish,
// which keeps the page's own timers running between them.
constexpr std::int64_t kFlutStapel = 4096;

struct Boden {
  std::string ui;
  WebKitWebView* web = nullptr;
  int steuer = -1;
  int ergebnis = -1;
  std::string steuerRest;

  std::int64_t markZeit = 0;
  std::size_t rttZiel = 0;
  std::vector<std::int64_t> rttZeiten;
  std::int64_t flutZiel = 0;
  std::int64_t flutNaechste = 0;
  std::size_t herBytes = 0;
  long herRest = 0;
  std::int64_t herZeit = 0;
  std::string herSkript;

  void melden(const std::string& zeile) {
    if (ergebnis >= 0) allesSchreiben(ergebnis, zeile + "\n");
  }

  // With the trial "rueckruf", as the host hands its calls over: with a completion callback.
  bool rueckruf = false;

  void auswerten(const std::string& skript) {
    GAsyncReadyCallback fertig = nullptr;
    if (rueckruf) {
      fertig = [](GObject* quelle, GAsyncResult* ergebnis, gpointer) {
        GError* fehler = nullptr;
        JSCValue* wert =
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(quelle), ergebnis, &fehler);
        if (wert) g_object_unref(wert);
        g_clear_error(&fehler);
      };
    }
    webkit_web_view_evaluate_javascript(web, skript.data(), gssize(skript.size()), nullptr, nullptr,
                                        nullptr, fertig, nullptr);
  }

  void aufrufen(std::string_view json) {
    std::string skript;
    skript.reserve(kAufruf.size() + json.size() + 1);
    skript.append(kAufruf).append(json).append(")");
    auswerten(skript);
  }

  void nachricht(std::string_view text, std::int64_t t);
  void befehl(const std::string& zeile);
  void herSenden();
  void flutStapel();
};

void Boden::nachricht(std::string_view text, std::int64_t t) {
  if (text.size() >= kGrossAb) {
    melden("hin " + std::to_string(text.size()) + " " + std::to_string(markZeit) + " " +
           std::to_string(t));
    aufrufen("{\"b\":\"ok\"}");
  } else if (text.starts_with("e")) {
    aufrufen("{\"r\":" + jsonString(text) + ",\"z\":null}");
    if (rttZiel == 0) return;
    rttZeiten.push_back(t);
    if (rttZeiten.size() < rttZiel) return;
    std::string zeile = "rtt";
    for (auto z : rttZeiten) zeile.append(" ").append(std::to_string(z));
    melden(zeile);
    rttZeiten.clear();
    rttZiel = 0;
  } else if (text == "!hallo") {
    melden("hallo " + std::to_string(t));
  } else if (text == "!mark") {
    markZeit = t;
  } else if (text == "!los") {
    flutNaechste = 0;
    flutStapel();
  } else if (text == "!da") {
    melden("her " + std::to_string(herBytes) + " " + std::to_string(herZeit) + " " +
           std::to_string(t));
    if (--herRest > 0) {
      herSenden();
    } else {
      melden("ergebnis {\"art\":\"her\",\"g\":" + std::to_string(herBytes) + "}");
      herSkript.clear();
      herSkript.shrink_to_fit();
    }
  } else if (text.starts_with("!ergebnis ")) {
    melden("ergebnis " + std::string(text.substr(10)));
  }
}

void Boden::befehl(const std::string& zeile) {
  if (zeile.starts_with("rtt ")) {
    rttZiel = std::strtoull(zeile.c_str() + 4, nullptr, 10);
    rttZeiten.clear();
    rttZeiten.reserve(rttZiel);
  } else if (zeile.starts_with("flut ")) {
    flutZiel = std::strtoll(zeile.c_str() + 5, nullptr, 10);
  } else if (zeile.starts_with("her ")) {
    char* weiter = nullptr;
    herBytes = std::strtoull(zeile.c_str() + 4, &weiter, 10);
    herRest = std::strtol(weiter, nullptr, 10);
    // Made before the clock starts: only the way to the page is measured.
    const std::string nutzlast = herNutzlast(herBytes);
    herSkript.clear();
    herSkript.append(kAufruf).append(nutzlast).append(")");
    if (herRest > 0) herSenden();
    return;
  }
  if (auto text = seitenBefehl(zeile)) aufrufen(*text);
}

void Boden::herSenden() {
  herZeit = jetztNs();
  auswerten(herSkript);
}

// One evaluation holds a run of calls; the next run follows once it has finished.
void Boden::flutStapel() {
  if (flutNaechste >= flutZiel) return;
  const std::int64_t bis = std::min(flutZiel, flutNaechste + kFlutStapel);
  std::string skript;
  skript.reserve(std::size_t(bis - flutNaechste) * (kFlutZeile + 24));
  for (; flutNaechste < bis; ++flutNaechste) {
    skript += "window.wivoEingang(";
    flutNutzlastAnhaengen(skript, flutNaechste);
    skript += ");";
  }
  webkit_web_view_evaluate_javascript(
      web, skript.data(), gssize(skript.size()), nullptr, nullptr, nullptr,
      [](GObject* quelle, GAsyncResult* ergebnis, gpointer daten) {
        GError* fehler = nullptr;
        JSCValue* wert =
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(quelle), ergebnis, &fehler);
        if (wert) g_object_unref(wert);
        g_clear_error(&fehler);
        static_cast<Boden*>(daten)->flutStapel();
      },
      this);
}

void onNachricht(WebKitUserContentManager*, WebKitJavascriptResult* ergebnis, gpointer daten) {
  JSCValue* wert = webkit_javascript_result_get_js_value(ergebnis);
  if (!jsc_value_is_string(wert)) return;
  GBytes* bytes = jsc_value_to_string_as_bytes(wert);
  gsize laenge = 0;
  const char* text = static_cast<const char*>(g_bytes_get_data(bytes, &laenge));
  const std::int64_t t = jetztNs();
  static_cast<Boden*>(daten)->nachricht(std::string_view(text ? text : "", laenge), t);
  g_bytes_unref(bytes);
}

gboolean onSteuer(gint fd, GIOCondition, gpointer daten) {
  auto* boden = static_cast<Boden*>(daten);
  char block[4096];
  const ssize_t n = ::read(fd, block, sizeof block);
  if (n <= 0) return G_SOURCE_CONTINUE;
  boden->steuerRest.append(block, std::size_t(n));
  std::size_t lf;
  while ((lf = boden->steuerRest.find('\n')) != std::string::npos) {
    const std::string zeile = boden->steuerRest.substr(0, lf);
    boden->steuerRest.erase(0, lf + 1);
    boden->befehl(zeile);
  }
  return G_SOURCE_CONTINUE;
}

const char* inhaltsTyp(std::string_view pfad) {
  auto endet = [&](std::string_view e) { return pfad.ends_with(e); };
  if (endet(".html")) return "text/html; charset=utf-8";
  if (endet(".js")) return "text/javascript; charset=utf-8";
  if (endet(".css")) return "text/css; charset=utf-8";
  return "application/octet-stream";
}

// The file the URL names in the ui folder, streamed from disk; 404 when there is none. The
// driver's page never leaves the folder, so there is no containment test.
void onSchema(WebKitURISchemeRequest* anfrage, gpointer daten) {
  auto* boden = static_cast<Boden*>(daten);
  std::string pfad = webkit_uri_scheme_request_get_path(anfrage);
  while (pfad.starts_with('/')) pfad.erase(0, 1);
  if (pfad.empty()) pfad = "index.html";
  pfad = boden->ui + "/" + pfad;

  GFile* datei = g_file_new_for_path(pfad.c_str());
  GFileInputStream* strom = g_file_read(datei, nullptr, nullptr);
  g_object_unref(datei);
  GFileInfo* info = strom ? g_file_input_stream_query_info(strom, G_FILE_ATTRIBUTE_STANDARD_SIZE,
                                                           nullptr, nullptr)
                          : nullptr;
  WebKitURISchemeResponse* antwort;
  SoupMessageHeaders* kopf = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (info) {
    const goffset groesse = g_file_info_get_size(info);
    g_object_unref(info);
    antwort = webkit_uri_scheme_response_new(G_INPUT_STREAM(strom), groesse);
    webkit_uri_scheme_response_set_content_type(antwort, inhaltsTyp(pfad));
    soup_message_headers_append(kopf, "Content-Type", inhaltsTyp(pfad));
    soup_message_headers_append(kopf, "Cache-Control", "no-store");
    soup_message_headers_append(kopf, "Content-Length", std::to_string(groesse).c_str());
  } else {
    GInputStream* leer = g_memory_input_stream_new();
    antwort = webkit_uri_scheme_response_new(leer, 0);
    g_object_unref(leer);
    webkit_uri_scheme_response_set_status(antwort, 404, nullptr);
    webkit_uri_scheme_response_set_content_type(antwort, "text/plain");
    soup_message_headers_append(kopf, "Content-Type", "text/plain");
  }
  webkit_uri_scheme_response_set_http_headers(antwort, kopf);
  webkit_uri_scheme_request_finish_with_response(anfrage, antwort);
  g_object_unref(antwort);
  if (strom) g_object_unref(strom);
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
  static Boden boden;
  boden.ui = argv[1];
  if (const char* e = std::getenv("WIVO_BENCH_ERGEBNIS"))
    boden.ergebnis = ::open(e, O_WRONLY | O_CLOEXEC);
  if (const char* s = std::getenv("WIVO_BENCH_STEUER")) {
    boden.steuer = ::open(s, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (boden.steuer >= 0) g_unix_fd_add(boden.steuer, G_IO_IN, &onSteuer, &boden);
  }

  // One setting or more at a time for the memory and typing measures (docs/benchmarks.md), by
  // name, comma-separated:
  // WIVO_BODEN_VERSUCH=dokument,druck,netzdruck,seitencache,hwbedarf,hwnie,eigener,taste2ms,bloss,
  // rueckruf,sandkasten.
  // "druck" gives the web processes, "netzdruck" the network process, the memory-pressure settings
  // of WIVO_BODEN_DRUCK ("<limit MiB>/<conservative>/<strict>/<poll s>", each part optional, e.g.
  // "256/0.2/0.4/2"; WebKit's defaults where left out); "eigener" a context of its own without
  // them.
  const std::string versuch =
      std::getenv("WIVO_BODEN_VERSUCH") ? std::getenv("WIVO_BODEN_VERSUCH") : "";
  auto mit = [&](std::string_view name) {
    return ("," + versuch + ",").find("," + std::string(name) + ",") != std::string::npos;
  };
  auto druckEinstellungen = [] {
    WebKitMemoryPressureSettings* druck = webkit_memory_pressure_settings_new();
    const char* text = std::getenv("WIVO_BODEN_DRUCK") ? std::getenv("WIVO_BODEN_DRUCK") : "";
    std::vector<std::string> teile(1);
    for (const char* c = text; *c; ++c) {
      if (*c == '/')
        teile.emplace_back();
      else
        teile.back() += *c;
    }
    teile.resize(4);
    if (!teile[0].empty())
      webkit_memory_pressure_settings_set_memory_limit(
          druck, guint(std::strtoul(teile[0].c_str(), nullptr, 10)));
    // The strict threshold first: WebKit refuses a conservative one that is not below it.
    if (!teile[2].empty())
      webkit_memory_pressure_settings_set_strict_threshold(druck,
                                                           std::strtod(teile[2].c_str(), nullptr));
    if (!teile[1].empty())
      webkit_memory_pressure_settings_set_conservative_threshold(
          druck, std::strtod(teile[1].c_str(), nullptr));
    if (!teile[3].empty())
      webkit_memory_pressure_settings_set_poll_interval(druck,
                                                        std::strtod(teile[3].c_str(), nullptr));
    return druck;
  };
  if (mit("netzdruck")) {
    WebKitMemoryPressureSettings* druck = druckEinstellungen();
    webkit_website_data_manager_set_memory_pressure_settings(druck);
    webkit_memory_pressure_settings_free(druck);
  }
  WebKitWebContext* kontext = webkit_web_context_get_default();
  if (mit("druck") || mit("eigener")) {
    WebKitMemoryPressureSettings* druck = mit("druck") ? druckEinstellungen() : nullptr;
    kontext = WEBKIT_WEB_CONTEXT(
        g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", druck, nullptr));
    if (druck) webkit_memory_pressure_settings_free(druck);
  }
  if (mit("dokument"))
    webkit_web_context_set_cache_model(kontext, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  // The web process in WebKit's sandbox, as the host runs it.
  if (mit("sandkasten")) webkit_web_context_set_sandbox_enabled(kontext, TRUE);
  webkit_web_context_register_uri_scheme(kontext, "wivo", &onSchema, &boden, nullptr);
  WebKitSecurityManager* sicherheit = webkit_web_context_get_security_manager(kontext);
  webkit_security_manager_register_uri_scheme_as_secure(sicherheit, "wivo");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(sicherheit, "wivo");

  WebKitUserContentManager* inhalt = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler(inhalt, "wivo");
  g_signal_connect(inhalt, "script-message-received::wivo", G_CALLBACK(&onNachricht), &boden);
  WebKitSettings* einstellungen = webkit_settings_new();
  if (mit("seitencache")) webkit_settings_set_enable_page_cache(einstellungen, FALSE);
  if (mit("hwbedarf")) {
    webkit_settings_set_hardware_acceleration_policy(einstellungen,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_ON_DEMAND);
  }
  if (mit("bloss")) kAufruf = "window.wivoEingang(";
  boden.rueckruf = mit("rueckruf");
  if (mit("hwnie")) {
    webkit_settings_set_hardware_acceleration_policy(einstellungen,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  boden.web = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", kontext,
                                           "user-content-manager", inhalt, "settings",
                                           einstellungen, nullptr));
  g_object_unref(einstellungen);
  // The host's window colour, on the view as its background and on the window below it.
  const GdkRGBA farbe{((kFensterFarbe >> 16) & 0xff) / 255.0, ((kFensterFarbe >> 8) & 0xff) / 255.0,
                      (kFensterFarbe & 0xff) / 255.0, 1.0};
  webkit_web_view_set_background_color(boden.web, &farbe);

  // The host's window fills the primary monitor's work area; so does this one.
  GtkWidget* fenster = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GdkRectangle flaeche{0, 0, 1400, 880};
  GdkDisplay* anzeige = gdk_display_get_default();
  GdkMonitor* m = gdk_display_get_primary_monitor(anzeige);
  if (!m) m = gdk_display_get_monitor(anzeige, 0);
  if (m) {
    gdk_monitor_get_workarea(m, &flaeche);
  }
  gtk_window_set_default_size(GTK_WINDOW(fenster), flaeche.width, flaeche.height);
  gchar* farbText = gdk_rgba_to_string(&farbe);
  gchar* css =
      g_strdup_printf("window { background-color: %s; background-image: none; }", farbText);
  GtkCssProvider* stil = gtk_css_provider_new();
  gtk_css_provider_load_from_data(stil, css, -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(fenster), GTK_STYLE_PROVIDER(stil),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(stil);
  g_free(css);
  g_free(farbText);
  gtk_container_add(GTK_CONTAINER(fenster), GTK_WIDGET(boden.web));
  // A known cost on every key, to show what the typing measure can tell apart: each key press
  // waits 2 ms in the window's handler, as busy work, before the web view gets it.
  if (mit("taste2ms")) {
    g_signal_connect(fenster, "key-press-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEventKey*, gpointer) -> gboolean {
                       const std::int64_t bis = jetztNs() + 2'000'000;
                       while (jetztNs() < bis) {
                       }
                       return FALSE;
                     }),
                     nullptr);
  }
  g_signal_connect(fenster, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(boden.web, "wivo://app/index.html");
  gtk_widget_show_all(fenster);
  gtk_main();
  return 0;
}
