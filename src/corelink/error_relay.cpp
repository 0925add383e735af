#include "corelink/error_relay.h"

#include <unistd.h>

#include <cerrno>
#include <thread>
#include <utility>

#include "util/terminal_text.h"

namespace wivo {
namespace {

void appendZeile(std::string& from, std::string_view zeile) {
  from += "core: ";
  appendTerminalSafe(from, zeile);
  from += '\n';
}

}  // namespace

std::string ErrorZeilen::feed(std::string_view bytes, bool endAt) {
  std::string from;
  while (!bytes.empty()) {
    const auto lf = bytes.find('\n');
    const std::size_t room = kErrorZeileMax - rest_.size();
    if (lf == std::string_view::npos && bytes.size() < room) {
      rest_.append(bytes);
      break;
    }
    const std::size_t n = lf == std::string_view::npos ? room : std::min(lf, room);
    rest_.append(bytes.substr(0, n));
    // A line cut at the limit goes on in the next; its line feed, when it comes, ends that one.
    bytes.remove_prefix(n == lf ? n + 1 : n);
    if (!rest_.empty() && rest_.back() == '\r') rest_.pop_back();
    appendZeile(from, rest_);
    rest_.clear();
  }
  if (endAt && !rest_.empty()) {
    appendZeile(from, rest_);
    rest_.clear();
  }
  return from;
}

void forwardError(Fd readIn) {
  std::thread([fd = std::move(readIn)] {
    ErrorZeilen zeilen;
    char buffer[4096];
    while (true) {
      const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      const bool endAt = n <= 0;
      const std::string from =
          zeilen.feed(std::string_view(buffer, endAt ? 0 : std::size_t(n)), endAt);
      // One write per read: lines of the host's own written meanwhile stay whole.
      for (std::size_t written = 0; written < from.size();) {
        const ssize_t w = ::write(STDERR_FILENO, from.data() + written, from.size() - written);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) break;
        written += std::size_t(w);
      }
      if (endAt) return;
    }
  }).detach();
}

}  // namespace wivo
