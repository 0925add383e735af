// The bench core: stands in for wivonote-kern-x64 behind the host in a benchmark run. It echoes
// each echo request of the page as an interface line, hands the driver's commands to the page,
// sends large messages and the flood on command, and tells the driver when the page's messages
// arrive (protokoll.h). Without the driver's FIFOs it only echoes, which serves the plain pipe
// ping-pong of the driver.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <simdjson.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/host/protokoll.h"

namespace wivo::bench {
namespace {

constexpr std::size_t kLesen = std::size_t{1} << 20;
// The flood goes out in writes of about this size, as a busy core's buffered output would.
constexpr std::size_t kFlutSchub = std::size_t{1} << 20;

class BenchKern {
 public:
  BenchKern(int steuer, int ergebnis) : steuer_(steuer), ergebnis_(ergebnis) {}

  int laufen() {
    std::size_t groesse = kLesen;
    std::unique_ptr<char[]> puffer(new char[groesse]);
    std::size_t anfang = 0, ende = 0, gesucht = 0;
    std::string steuerRest;
    for (;;) {
      pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {steuer_, POLLIN, 0}};
      if (::poll(fds, steuer_ >= 0 ? 2 : 1, -1) < 0) {
        if (errno == EINTR) continue;
        return 1;
      }
      if (steuer_ >= 0 && (fds[1].revents & POLLIN)) steuerLesen(steuerRest);
      if (!(fds[0].revents & (POLLIN | POLLHUP))) continue;

      if (groesse - ende < kLesen / 4) {
        // Keep the incomplete line, drop what has been cut; a long line grows the buffer, which
        // then stays large, so that only the first long message pays for the growing.
        if (anfang > 0) {
          std::memmove(puffer.get(), puffer.get() + anfang, ende - anfang);
          ende -= anfang;
          gesucht -= anfang;
          anfang = 0;
        }
        if (groesse - ende < kLesen / 4) {
          std::unique_ptr<char[]> groesser(new char[groesse * 2]);
          std::memcpy(groesser.get(), puffer.get(), ende);
          puffer = std::move(groesser);
          groesse *= 2;
        }
      }
      const ssize_t n = ::read(STDIN_FILENO, puffer.get() + ende, groesse - ende);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return 0;  // the host is gone
      const std::int64_t t = jetztNs();
      ende += std::size_t(n);
      while (const void* lf = std::memchr(puffer.get() + gesucht, '\n', ende - gesucht)) {
        const std::size_t pos = std::size_t(static_cast<const char*>(lf) - puffer.get());
        if (!zeile(std::string_view(puffer.get() + anfang, pos - anfang), t)) return 0;
        anfang = gesucht = pos + 1;
      }
      gesucht = ende;
    }
  }

 private:
  // False once the core is to end.
  bool zeile(std::string_view z, std::int64_t t) {
    if (z == "Q") return false;
    if (z.empty() || z.front() != 'R') return true;
    const std::string_view nutzlast = z.substr(1);
    if (z.size() >= kGrossAb) {
      melden("hin " + std::to_string(z.size()) + " " + std::to_string(markZeit_) + " " +
             std::to_string(t));
      senden("U{\"b\":\"ok\"}\n");
      return true;
    }
    // The host writes "r" first; other orders take the slow road below.
    if (nutzlast.starts_with("{\"r\":\"e")) {
      echo(nutzlast, t);
      return true;
    }
    simdjson::padded_string kopie(nutzlast);
    simdjson::dom::element wurzel;
    std::string_view r;
    if (parser_.parse(kopie).get(wurzel) || wurzel["r"].get_string().get(r)) return true;
    if (r.starts_with("e")) {
      echo(nutzlast, t);
    } else if (r == "!hallo") {
      melden("hallo " + std::to_string(t));
    } else if (r == "!mark") {
      markZeit_ = t;
    } else if (r == "!los") {
      fluten();
    } else if (r == "!da") {
      melden("her " + std::to_string(herBytes_) + " " + std::to_string(herZeit_) + " " +
             std::to_string(t));
      if (--herRest_ > 0) {
        herSenden();
      } else {
        melden("ergebnis {\"art\":\"her\",\"g\":" + std::to_string(herBytes_) + "}");
        herText_.clear();
        herText_.shrink_to_fit();
      }
    } else if (r.starts_with("!ergebnis ")) {
      melden("ergebnis " + std::string(r.substr(10)));
    }
    return true;
  }

  void echo(std::string_view nutzlast, std::int64_t t) {
    std::string antwort;
    antwort.reserve(nutzlast.size() + 2);
    antwort.append("U").append(nutzlast).append("\n");
    senden(antwort);
    if (rttZiel_ == 0) return;
    rttZeiten_.push_back(t);
    if (rttZeiten_.size() < rttZiel_) return;
    std::string zeile = "rtt";
    for (auto z : rttZeiten_) zeile.append(" ").append(std::to_string(z));
    melden(zeile);
    rttZeiten_.clear();
    rttZiel_ = 0;
  }

  void steuerLesen(std::string& rest) {
    char block[4096];
    const ssize_t n = ::read(steuer_, block, sizeof block);
    if (n <= 0) return;
    rest.append(block, std::size_t(n));
    std::size_t lf;
    while ((lf = rest.find('\n')) != std::string::npos) {
      befehl(rest.substr(0, lf));
      rest.erase(0, lf + 1);
    }
  }

  void befehl(const std::string& zeile) {
    if (zeile.starts_with("rtt ")) {
      rttZiel_ = std::strtoull(zeile.c_str() + 4, nullptr, 10);
      rttZeiten_.clear();
      rttZeiten_.reserve(rttZiel_);
    } else if (zeile.starts_with("flut ")) {
      flutZiel_ = std::strtoll(zeile.c_str() + 5, nullptr, 10);
    } else if (zeile.starts_with("her ")) {
      char* weiter = nullptr;
      herBytes_ = std::strtoull(zeile.c_str() + 4, &weiter, 10);
      herRest_ = std::strtol(weiter, nullptr, 10);
      // Made before the clock starts: only the way to the page is measured.
      herText_ = "U" + herNutzlast(herBytes_) + "\n";
      if (herRest_ > 0) herSenden();
      return;
    }
    if (auto text = seitenBefehl(zeile)) senden("U" + *text + "\n");
  }

  void herSenden() {
    herZeit_ = jetztNs();
    senden(herText_);
  }

  void fluten() {
    std::string schub;
    schub.reserve(kFlutSchub + 2 * kFlutZeile);
    for (std::int64_t i = 0; i < flutZiel_; ++i) {
      schub += 'U';
      flutNutzlastAnhaengen(schub, i);
      schub += '\n';
      if (schub.size() >= kFlutSchub) {
        senden(schub);
        schub.clear();
      }
    }
    senden(schub);
  }

  void senden(std::string_view text) {
    if (!allesSchreiben(STDOUT_FILENO, text)) std::exit(0);
  }

  void melden(const std::string& zeile) {
    if (ergebnis_ >= 0) allesSchreiben(ergebnis_, zeile + "\n");
  }

  int steuer_;
  int ergebnis_;
  simdjson::dom::parser parser_;
  std::int64_t markZeit_ = 0;
  std::size_t rttZiel_ = 0;
  std::vector<std::int64_t> rttZeiten_;
  std::int64_t flutZiel_ = 0;
  std::size_t herBytes_ = 0;
  long herRest_ = 0;
  std::int64_t herZeit_ = 0;
  std::string herText_;
};

}  // namespace
}  // namespace wivo::bench

int main() {
  ::signal(SIGPIPE, SIG_IGN);
  // The real core takes a while to start (its runtime loads first); WIVO_BENCH_KERN_START_MS
  // stands in for that, so that the launch can be timed against a core that is not ready at once.
  if (const char* ms = std::getenv("WIVO_BENCH_KERN_START_MS")) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atol(ms)));
  }
  const char* steuer = std::getenv("WIVO_BENCH_STEUER");
  const char* ergebnis = std::getenv("WIVO_BENCH_ERGEBNIS");
  // The driver keeps both FIFOs open at both ends, so neither open waits.
  const int s = steuer ? ::open(steuer, O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
  const int e = ergebnis ? ::open(ergebnis, O_WRONLY | O_CLOEXEC) : -1;
  return wivo::bench::BenchKern(s, e).laufen();
}
