// Costs over time: wake-ups of an idle page and memory after long use.

#include "bench/host/driver.h"

namespace wivo::bench {

// Wake-ups per second while the page does nothing: context switches of every thread of the
// program's process, and of it with every process below it (the core included), over 5 s.
void measureIdle(Run& run, Values& w) {
  constexpr double kSeconds = 5;
  auto all = [&] {
    double sum = 0;
    for (const auto& [name, n] : perProcess(run.pid(), wakeupsOf)) sum += n;
    return sum;
  };
  const double ownBefore = double(wakeupsOf(run.pid())), allBefore = all();
  std::this_thread::sleep_for(std::chrono::duration<double>(kSeconds));
  w.emptyOwnProS.push_back((double(wakeupsOf(run.pid())) - ownBefore) / kSeconds);
  w.emptyAllProS.push_back((all() - allBefore) / kSeconds);
}

// An hour's worth of use in a row, after the first minute: 100,000 small round trips, 1,000
// messages of 1 MiB each way and 10,000 resizes of the window (each a "fenster" event for the
// host's page), then the PSS of all processes once more, against the one after the first minute.
void durationRun(const Environment& u, Target z, int ordinal, Values& w) {
  Run run(u, z, ordinal);
  helloMs(run);
  Values any;
  measureRtt(run, any, 2000, false);
  std::this_thread::sleep_until(std::chrono::steady_clock::time_point(
      std::chrono::nanoseconds(run.start() + 60'000'000'000)));
  auto part = [&](const std::string& name) {
    const Memory m = measureMemory(run.pid());
    w.durationParts.emplace_back(name, m);
    return m.allPss;
  };
  w.durationPssMinute.push_back(part("first minute"));
  for (int i = 0; i < 10; ++i) measureRtt(run, any, 10'000, false);
  part("100,000 round trips");
  measureLarge(run, any, "hin", kMiB, 1000);
  part("1,000 × 1 MiB page → core");
  measureLarge(run, any, "her", kMiB, 1000);
  part("1,000 × 1 MiB core → page");
  Keyboard x;
  const auto window = x.isOpen() ? x.windowOf(run.pid()) : std::nullopt;
  if (!window) cancel(std::string(name(z)) + ": no window on the X display to resize");
  for (int i = 0; i < 10'000; ++i) {
    x.setGroesse(window->width - (i % 2 ? 0 : 100), window->height - (i % 2 ? 0 : 100));
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The resizes are taken in; a round trip after them waits for the page.
  measureRtt(run, any, 200, false);
  std::this_thread::sleep_for(std::chrono::seconds(2));
  w.durationPssAfter.push_back(part("10,000 resizes, 2 s later"));
}

}  // namespace wivo::bench
