#include "platform/gtk/proxy.h"

#include <array>
#include <optional>
#include <string>

#include "util/proxy_ausnahme.h"

namespace wivo::gtk {
namespace {

constexpr std::size_t kAnzahl = std::size(kOhneProxyVariablen);

// The values the user started the host with, read once before the host changed them.
std::array<std::optional<std::string>, kAnzahl>& vorher() {
  static std::array<std::optional<std::string>, kAnzahl> werte;
  return werte;
}
bool geaendert = false;

}  // namespace

void loopbackOhneProxy() {
  if (geaendert) return;
  for (std::size_t i = 0; i < kAnzahl; ++i) {
    const char* wert = g_getenv(kOhneProxyVariablen[i]);
    if (wert) vorher()[i] = wert;
    const std::string neu =
        mitLoopbackOhneProxy(wert ? std::optional<std::string_view>(wert) : std::nullopt);
    g_setenv(kOhneProxyVariablen[i], neu.c_str(), TRUE);  // NOLINT(concurrency-mt-unsafe)
  }
  geaendert = true;
}

void proxyAusnahmenDesNutzers(GAppLaunchContext* context) {
  if (!context || !geaendert) return;
  for (std::size_t i = 0; i < kAnzahl; ++i) {
    if (vorher()[i]) {
      g_app_launch_context_setenv(context, kOhneProxyVariablen[i], vorher()[i]->c_str());
    } else {
      g_app_launch_context_unsetenv(context, kOhneProxyVariablen[i]);
    }
  }
}

}  // namespace wivo::gtk
