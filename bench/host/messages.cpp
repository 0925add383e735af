// Messages: small round trips, large messages each way, and large lines through a bare pipe.

#include "bench/host/driver.h"

namespace wivo::bench {

void measureRtt(Run& run, Values& w, std::size_t n, bool tally) {
  run.command("rtt " + std::to_string(n));
  simdjson::dom::parser parser;
  for (const auto& z : run.untilResult()) {
    if (!tally) continue;
    if (z.starts_with("rtt ")) {
      const auto t = words(z);
      for (std::size_t i = 2; i < t.size(); ++i) {
        w.rttUs.push_back(double(std::stoll(t[i]) - std::stoll(t[i - 1])) / 1e3);
      }
    } else if (auto e = resultJson(parser, z)) {
      w.rttSeiteP50Us.push_back((*e)["seite"]["p50"].get_double().value_unsafe() * 1e3);
    }
  }
}

void measureLarge(Run& run, Values& w, const std::string& direction, std::size_t bytes, int n) {
  run.command(direction + " " + std::to_string(bytes) + " " + std::to_string(n));
  auto& target = direction == "hin" ? w.hinMs[bytes] : w.herMs[bytes];
  for (const auto& z : run.untilResult()) {
    if (!z.starts_with(direction + " ")) continue;
    const auto t = words(z);
    target.push_back(double(std::stoll(t[3]) - std::stoll(t[2])) / 1e6);
  }
}

// Large lines through a bare pipe of the size the host asks for (1 MiB), written whole by one
// thread and read by another that only finds the line feed, from the write until the last byte
// is read: what the pipe alone costs the core's lines on their way to the host.
void measurePipeLarge(Values& w, std::size_t bytes, int n) {
  int endAll[2];
  if (::pipe2(endAll, O_CLOEXEC) != 0) cancel("pipe");
  ::fcntl(endAll[0], F_SETPIPE_SZ, int(kMiB));
  const std::string zeile = "U" + herPayload(bytes) + "\n";
  std::vector<char> buffer(zeile.size() + kMiB);
  for (int i = 0; i < n; ++i) {
    const std::int64_t t0 = nowNs();
    std::thread writer([&] { writeAll(endAll[1], zeile); });
    std::size_t there = 0;
    for (;;) {
      const ssize_t r = ::read(endAll[0], buffer.data() + there, buffer.size() - there);
      if (r <= 0) cancel("pipe read");
      const bool endAt = std::memchr(buffer.data() + there, '\n', std::size_t(r)) != nullptr;
      there += std::size_t(r);
      if (endAt) break;
    }
    w.pipeLargeMs[bytes].push_back(double(nowNs() - t0) / 1e6);
    writer.join();
  }
  ::close(endAll[0]);
  ::close(endAll[1]);
}

// 64-byte messages through a bare pipe to the bench core and back: the cost of the extra process
// hop that the host has and the floor has not.
std::vector<double> pipePingPong(const fs::path& kern, int n) {
  int hin[2], her[2];
  if (::pipe2(hin, O_CLOEXEC) || ::pipe2(her, O_CLOEXEC)) cancel("pipe");
  const pid_t pid = startProgram(Start{.arguments = {kern.string()},
                                       .environment = std::vector<std::string>{},
                                       .a = hin[0],
                                       .from = her[1],
                                       .outputInherit = true});
  if (pid < 0) cancel("bench core");
  ::close(hin[0]);
  ::close(her[1]);
  const std::string zeile = "R{\"r\":\"e" + std::string(63 - 1, 'x') + "\",\"z\":null}\n";
  std::vector<double> us;
  char buffer[4096];
  for (int i = 0; i < n; ++i) {
    const auto t0 = nowNs();
    writeAll(hin[1], zeile);
    std::size_t there = 0;
    while (there == 0 || buffer[there - 1] != '\n') {
      const ssize_t r = ::read(her[0], buffer + there, sizeof buffer - there);
      if (r <= 0) cancel("bench core ended");
      there += std::size_t(r);
    }
    if (i >= n / 10) us.push_back(double(nowNs() - t0) / 1e3);
  }
  ::close(hin[1]);
  ::close(her[0]);
  ::waitpid(pid, nullptr, 0);
  return us;
}

}  // namespace wivo::bench
