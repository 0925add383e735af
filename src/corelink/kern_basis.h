#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/types.h"

namespace wivo {

// The channel to the core as the application sees it. `Kern` is the real one; tests use a fake.
// Every line handed on is followed in memory by at least this many readable bytes that are not
// part of it, so that a reader that needs room behind its input can check a line where it lies.
inline constexpr std::size_t kZeilenPolster = 64;

class KernBasis {
 public:
  virtual ~KernBasis() = default;

  // Called on the main thread with each complete, non-empty, valid UTF-8 line (without its LF),
  // followed by kZeilenPolster readable bytes.
  std::function<void(std::string_view)> zeileEmpfangen;
  // Called once on the main thread when the core process has ended.
  std::function<void()> beendet;

  // Nothing on success.
  virtual std::optional<Error> starten() = 0;
  // Queues one line (without line feed); returns at once. Safe from any thread. Once the quit
  // line is queued nothing more is sent: it is the last line the core gets.
  virtual void senden(std::string zeile) = 0;
  // Sends "Q" once, waits (bounded) for the queued writes, and stops the core 2 s later.
  virtual void beenden() = 0;
  virtual bool laeuft() const = 0;

  // Main thread only. While held, no line is handed to `zeileEmpfangen`; the lines read meanwhile
  // wait in the channel, which stops reading from the core when its limit is reached. Nothing is
  // dropped: `fortsetzen` delivers them in order.
  virtual void anhalten() = 0;
  virtual void fortsetzen() = 0;
};

}  // namespace wivo
