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

#include "bench/host/protocol.h"

namespace wivo::bench {
namespace {

constexpr std::size_t readK = std::size_t{1} << 20;
// The flood goes out in writes of about this size, as a busy core's buffered output would.
constexpr std::size_t kFloodPush = std::size_t{1} << 20;

class BenchKern {
 public:
  BenchKern(int control, int result) : control_(control), result_(result) {}

  int run() {
    std::size_t groesse = readK;
    std::unique_ptr<char[]> buffer(new char[groesse]);
    std::size_t opening = 0, endAt = 0, sought = 0;
    std::string controlRest;
    for (;;) {
      pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {control_, POLLIN, 0}};
      if (::poll(fds, control_ >= 0 ? 2 : 1, -1) < 0) {
        if (errno == EINTR) continue;
        return 1;
      }
      if (control_ >= 0 && (fds[1].revents & POLLIN)) readControl(controlRest);
      if (!(fds[0].revents & (POLLIN | POLLHUP))) continue;

      if (groesse - endAt < readK / 4) {
        // Keep the incomplete line, drop what has been cut; a long line grows the buffer, which
        // then stays large, so that only the first long message pays for the growing.
        if (opening > 0) {
          std::memmove(buffer.get(), buffer.get() + opening, endAt - opening);
          endAt -= opening;
          sought -= opening;
          opening = 0;
        }
        if (groesse - endAt < readK / 4) {
          std::unique_ptr<char[]> larger(new char[groesse * 2]);
          std::memcpy(larger.get(), buffer.get(), endAt);
          buffer = std::move(larger);
          groesse *= 2;
        }
      }
      const ssize_t n = ::read(STDIN_FILENO, buffer.get() + endAt, groesse - endAt);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return 0;  // the host is gone
      const std::int64_t t = nowNs();
      endAt += std::size_t(n);
      while (const void* lf = std::memchr(buffer.get() + sought, '\n', endAt - sought)) {
        const std::size_t pos = std::size_t(static_cast<const char*>(lf) - buffer.get());
        if (!zeile(std::string_view(buffer.get() + opening, pos - opening), t)) return 0;
        opening = sought = pos + 1;
      }
      sought = endAt;
    }
  }

 private:
  // False once the core is to end.
  bool zeile(std::string_view z, std::int64_t t) {
    if (z == "Q") return false;
    if (z.empty() || z.front() != 'R') return true;
    const std::string_view payload = z.substr(1);
    if (z.size() >= kLargeAb) {
      report("hin " + std::to_string(z.size()) + " " + std::to_string(markTime_) + " " +
             std::to_string(t));
      send("U{\"b\":\"ok\"}\n");
      return true;
    }
    // The host writes "r" first; other orders take the slow road below.
    if (payload.starts_with("{\"r\":\"e")) {
      echo(payload, t);
      return true;
    }
    simdjson::padded_string duplicate(payload);
    simdjson::dom::element root;
    std::string_view r;
    if (parser_.parse(duplicate).get(root) || root["r"].get_string().get(r)) return true;
    if (r.starts_with("e")) {
      echo(payload, t);
    } else if (r == "!hallo") {
      report("hallo " + std::to_string(t));
    } else if (r == "!mark") {
      markTime_ = t;
    } else if (r == "!los") {
      flood();
    } else if (r == "!da") {
      report("her " + std::to_string(herBytes_) + " " + std::to_string(herTime_) + " " +
             std::to_string(t));
      if (--herRest_ > 0) {
        sendHer();
      } else {
        report("ergebnis {\"art\":\"her\",\"g\":" + std::to_string(herBytes_) + "}");
        herText_.clear();
        herText_.shrink_to_fit();
      }
    } else if (r.starts_with("!ergebnis ")) {
      report("ergebnis " + std::string(r.substr(10)));
    }
    return true;
  }

  void echo(std::string_view payload, std::int64_t t) {
    std::string antwort;
    antwort.reserve(payload.size() + 2);
    antwort.append("U").append(payload).append("\n");
    send(antwort);
    if (rttTarget_ == 0) return;
    rttTimes_.push_back(t);
    if (rttTimes_.size() < rttTarget_) return;
    std::string zeile = "rtt";
    for (auto z : rttTimes_) zeile.append(" ").append(std::to_string(z));
    report(zeile);
    rttTimes_.clear();
    rttTarget_ = 0;
  }

  void readControl(std::string& rest) {
    char block[4096];
    const ssize_t n = ::read(control_, block, sizeof block);
    if (n <= 0) return;
    rest.append(block, std::size_t(n));
    std::size_t lf;
    while ((lf = rest.find('\n')) != std::string::npos) {
      command(rest.substr(0, lf));
      rest.erase(0, lf + 1);
    }
  }

  void command(const std::string& zeile) {
    if (zeile.starts_with("rtt ")) {
      rttTarget_ = std::strtoull(zeile.c_str() + 4, nullptr, 10);
      rttTimes_.clear();
      rttTimes_.reserve(rttTarget_);
    } else if (zeile.starts_with("flut ")) {
      floodTarget_ = std::strtoll(zeile.c_str() + 5, nullptr, 10);
    } else if (zeile.starts_with("her ")) {
      char* feed = nullptr;
      herBytes_ = std::strtoull(zeile.c_str() + 4, &feed, 10);
      herRest_ = std::strtol(feed, nullptr, 10);
      // Made before the clock starts: only the way to the page is measured.
      herText_ = "U" + herPayload(herBytes_) + "\n";
      if (herRest_ > 0) sendHer();
      return;
    }
    if (auto text = seitenCommand(zeile)) send("U" + *text + "\n");
  }

  void sendHer() {
    herTime_ = nowNs();
    send(herText_);
  }

  void flood() {
    std::string push;
    push.reserve(kFloodPush + 2 * kFloodZeile);
    for (std::int64_t i = 0; i < floodTarget_; ++i) {
      push += 'U';
      appendFloodPayload(push, i);
      push += '\n';
      if (push.size() >= kFloodPush) {
        send(push);
        push.clear();
      }
    }
    send(push);
  }

  void send(std::string_view text) {
    if (!writeAll(STDOUT_FILENO, text)) std::exit(0);
  }

  void report(const std::string& zeile) {
    if (result_ >= 0) writeAll(result_, zeile + "\n");
  }

  int control_;
  int result_;
  simdjson::dom::parser parser_;
  std::int64_t markTime_ = 0;
  std::size_t rttTarget_ = 0;
  std::vector<std::int64_t> rttTimes_;
  std::int64_t floodTarget_ = 0;
  std::size_t herBytes_ = 0;
  long herRest_ = 0;
  std::int64_t herTime_ = 0;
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
  const char* control = std::getenv("WIVO_BENCH_STEUER");
  const char* result = std::getenv("WIVO_BENCH_ERGEBNIS");
  // The driver keeps both FIFOs open at both ends, so neither open waits.
  const int s = control ? ::open(control, O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
  const int e = result ? ::open(result, O_WRONLY | O_CLOEXEC) : -1;
  return wivo::bench::BenchKern(s, e).run();
}
