/*
 * Rewrites the proxy variables of this process once, remembers what they held, and puts those
 * values into the launch context of other programs.
 */
#include "platform/gtk/proxy.h"

#include <array>
#include <optional>
#include <string>

#include "util/proxy_exception.h"

namespace wivo::gtk {
namespace {

constexpr std::size_t kCount = std::size(kWithoutProxyVariables);

// The values the user started the host with, read once before the host changed them.
std::array<std::optional<std::string>, kCount>& before() {
  static std::array<std::optional<std::string>, kCount> values;
  return values;
}
bool changed = false;

}  // namespace

void loopbackWithoutProxy() {
  // A second run would record the rewritten values as the user's own.
  if (changed) return;
  for (std::size_t i = 0; i < kCount; ++i) {
    const char* value = g_getenv(kWithoutProxyVariables[i]);
    // An unset variable stays nullopt, distinct from one set to an empty string.
    if (value) before()[i] = value;
    const std::string fresh =
        withLoopbackWithoutProxy(value ? std::optional<std::string_view>(value) : std::nullopt);
    g_setenv(kWithoutProxyVariables[i], fresh.c_str(), TRUE);  // NOLINT(concurrency-mt-unsafe)
  }
  changed = true;
}

void proxyExceptionsOfUsers(GAppLaunchContext* context) {
  if (!context || !changed) return;
  for (std::size_t i = 0; i < kCount; ++i) {
    if (before()[i]) {
      g_app_launch_context_setenv(context, kWithoutProxyVariables[i], before()[i]->c_str());
    } else {
      // A variable the user never had is removed, or the launched program would inherit the
      // rewritten one.
      g_app_launch_context_unsetenv(context, kWithoutProxyVariables[i]);
    }
  }
}

}  // namespace wivo::gtk
