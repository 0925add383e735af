#pragma once

#include <chrono>
#include <thread>

namespace wivo::support {

using Uhr = std::chrono::steady_clock;

// How long a test waits for anything the host should do. Generous, since a loaded machine may
// start WebKit slowly; a passing test never waits this long.
inline constexpr double kFrist = 20.0;

// Polls `bedingung` until it holds or `frist` seconds have passed.
template <class F>
bool warteBis(F&& bedingung, double frist = kFrist) {
  const auto ende = Uhr::now() + std::chrono::duration<double>(frist);
  for (;;) {
    if (bedingung()) return true;
    if (Uhr::now() > ende) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
}

}  // namespace wivo::support
