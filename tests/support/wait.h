#pragma once

#include <chrono>
#include <thread>

namespace wivo::support {

using Clock = std::chrono::steady_clock;

// How long a test waits for anything the host should do. Generous, since a loaded machine may
// start WebKit slowly; a passing test never waits this long.
inline constexpr double kDeadline = 20.0;

// Polls `condition` until it holds or `deadline` seconds have passed.
template <class F>
bool waitUntil(F&& condition, double deadline = kDeadline) {
  const auto endAt = Clock::now() + std::chrono::duration<double>(deadline);
  for (;;) {
    if (condition()) return true;
    if (Clock::now() > endAt) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
}

}  // namespace wivo::support
