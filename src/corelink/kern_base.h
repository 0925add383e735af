#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "corelink/process_end.h"
#include "platform/types.h"
#include "util/mapped_text.h"

namespace wivo {

// The channel to the core as the application sees it. `Kern` is the real one; tests use a fake.
// Every line handed on is followed in memory by at least this many readable bytes that are not
// part of it, so that a reader that needs room behind its input can check a line where it lies.
inline constexpr std::size_t kZeilenPadding = 64;
// Bytes in front of a line that the channel hands on with its block (KernZeile::block).
inline constexpr std::size_t kZeilenHeadroom = 64;

// What the channel found of a line's payload, the bytes after its first, while it read the line.
enum class Payload : std::uint8_t { Unchecked, Json, NoJson };

// A line as the channel hands it on: its text (without the LF), followed by kZeilenPadding
// readable bytes. A long line is checked as it is read: the payload's JSON verdict is then known,
// and the line lies in a block whose kZeilenHeadroom bytes in front of it and whose byte behind it
// (the line feed) belong to nobody else, so that a receiver may build a text around the line in
// place while it holds the block.
struct KernZeile {
  // Converted both ways without a cast: where only the text matters, a line is its text.
  KernZeile(std::string_view t) : text(t) {}
  KernZeile(const char* t) : text(t) {}
  operator std::string_view() const { return text; }

  std::string_view text;
  Payload payload = Payload::Unchecked;
  std::shared_ptr<char[]> block;  // set only when the room around the line is there
};

class KernBase {
 public:
  virtual ~KernBase() = default;

  // Called on the main thread with each complete, non-empty, valid UTF-8 line.
  std::function<void(const KernZeile&)> zeileReceived;
  // Called once on the main thread when the core process has ended.
  std::function<void()> ended;

  // Nothing on success.
  virtual std::optional<Error> start() = 0;
  // Queues one line (without line feed); returns at once. Safe from any thread. Once the quit
  // line is queued nothing more is sent: it is the last line the core gets.
  virtual void send(std::string zeile) = 0;
  // The same for a long line in a mapping of its own, which the real channel writes from where it
  // lies; a channel without that path sends it as text.
  virtual void sendLarge(MappedText zeile) { send(std::string(zeile.view())); }
  // An empty mapping for such a line of about `capacity` bytes; the real channel hands out the
  // last long line's once it is written, whose pages are touched already.
  virtual MappedText zeilenBuffer(std::size_t capacity) { return MappedText(capacity); }
  // Sends "Q" once, waits (bounded) for the queued writes, and stops the core 2 s later.
  virtual void beenden() = 0;
  virtual bool runs() const = 0;
  // Main thread only. How the core process ended, once `ended` has been called; nothing where
  // the channel cannot tell.
  virtual std::optional<ProcessEnd> endAt() const { return std::nullopt; }

  // Main thread only. While held, no line is handed to `zeileReceived`; the lines read meanwhile
  // wait in the channel, which stops reading from the core when its limit is reached. Nothing is
  // dropped: `resume` delivers them in order.
  virtual void hold() = 0;
  virtual void resume() = 0;
};

}  // namespace wivo
