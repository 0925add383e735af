#include "util/proxy_exception.h"

namespace wivo {

std::string withLoopbackWithoutProxy(std::optional<std::string_view> value) {
  constexpr std::string_view kLoopback = "127.0.0.0/8,[::1]";
  std::string from(value.value_or(""));
  while (!from.empty() && (from.back() == ',' || from.back() == ' ')) from.pop_back();
  if (!from.empty()) from += ',';
  from += kLoopback;
  return from;
}

}  // namespace wivo
