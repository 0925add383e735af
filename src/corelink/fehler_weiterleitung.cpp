#include "corelink/fehler_weiterleitung.h"

#include <unistd.h>

#include <cerrno>
#include <thread>
#include <utility>

#include "util/terminal_text.h"

namespace wivo {
namespace {

void zeileAnhaengen(std::string& aus, std::string_view zeile) {
  aus += "core: ";
  appendTerminalSafe(aus, zeile);
  aus += '\n';
}

}  // namespace

std::string FehlerZeilen::weiter(std::string_view bytes, bool ende) {
  std::string aus;
  while (!bytes.empty()) {
    const auto lf = bytes.find('\n');
    const std::size_t platz = kFehlerZeileMax - rest_.size();
    if (lf == std::string_view::npos && bytes.size() < platz) {
      rest_.append(bytes);
      break;
    }
    const std::size_t n = lf == std::string_view::npos ? platz : std::min(lf, platz);
    rest_.append(bytes.substr(0, n));
    // A line cut at the limit goes on in the next; its line feed, when it comes, ends that one.
    bytes.remove_prefix(n == lf ? n + 1 : n);
    if (!rest_.empty() && rest_.back() == '\r') rest_.pop_back();
    zeileAnhaengen(aus, rest_);
    rest_.clear();
  }
  if (ende && !rest_.empty()) {
    zeileAnhaengen(aus, rest_);
    rest_.clear();
  }
  return aus;
}

void fehlerWeiterleiten(Fd lesen) {
  std::thread([fd = std::move(lesen)] {
    FehlerZeilen zeilen;
    char puffer[4096];
    while (true) {
      const ssize_t n = ::read(fd.get(), puffer, sizeof puffer);
      if (n < 0 && errno == EINTR) continue;
      const bool ende = n <= 0;
      const std::string aus =
          zeilen.weiter(std::string_view(puffer, ende ? 0 : std::size_t(n)), ende);
      // One write per read: lines of the host's own written meanwhile stay whole.
      for (std::size_t geschrieben = 0; geschrieben < aus.size();) {
        const ssize_t w =
            ::write(STDERR_FILENO, aus.data() + geschrieben, aus.size() - geschrieben);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) break;
        geschrieben += std::size_t(w);
      }
      if (ende) return;
    }
  }).detach();
}

}  // namespace wivo
