/*
 * Appends the loopback addresses to a proxy exception list, first trimming trailing commas and
 * blanks so no empty entry arises.
 */
#include "util/proxy_ausnahme.h"

namespace wivo {

std::string mitLoopbackOhneProxy(std::optional<std::string_view> wert) {
  constexpr std::string_view kLoopback = "127.0.0.0/8,[::1]";
  std::string aus(wert.value_or(""));
  while (!aus.empty() && (aus.back() == ',' || aus.back() == ' ')) aus.pop_back();
  if (!aus.empty()) aus += ',';
  aus += kLoopback;
  return aus;
}

}  // namespace wivo
