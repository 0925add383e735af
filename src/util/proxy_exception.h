#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace wivo {

// The variables in which a proxy from the environment is told which hosts it is not for. The host
// reaches loopback itself (its media server, in developer mode a development server): a proxy
// would get the media server's unguessable path, and would answer from a machine of its own.
inline constexpr const char* kWithoutProxyVariables[] = {"no_proxy", "NO_PROXY"};

// `value` (a variable of `kWithoutProxyVariables`, when set) with the loopback addresses added, in
// the forms the system's proxy lookup takes: "127.0.0.0/8" and "[::1]".
std::string withLoopbackWithoutProxy(std::optional<std::string_view> value);

}  // namespace wivo
