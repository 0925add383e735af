// Typing into the editor page: from the key to the frame that shows it.

#include "bench/host/driver.h"

namespace wivo::bench {

// Keys typed into the editor page from outside, each timed from the press to the first frame on
// the screen that differs where the caret is. The keys alternate between a letter and Backspace,
// so the line and the region watched stay the same, and nothing scrolls.
void typingRun(const Environment& u, Target target, int ordinal, const Options& o, Values& w,
               const std::string& attempt) {
  Run run(u, target, ordinal, false, attempt);
  helloMs(run);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  run.command("seite editor.html");
  helloMs(run);
  simdjson::dom::parser parser;
  double x = 0, top = 0, bottom = 0, pixel = 1;
  for (const auto& z : run.untilResult()) {
    if (auto e = resultJson(parser, z)) {
      x = (*e)["x"].get_double().value_unsafe();
      top = (*e)["oben"].get_double().value_unsafe();
      bottom = (*e)["unten"].get_double().value_unsafe();
      pixel = (*e)["pixel"].get_double().value_unsafe();
    }
  }
  // The first frames and the editor's parse of the note settle.
  std::this_thread::sleep_for(std::chrono::seconds(1));

  Keyboard keyboard;
  if (!keyboard.isOpen()) cancel(keyboard.failure());
  Screen screen;
  if (!screen.isOpen()) cancel("cannot open the X display to watch the screen");
  const auto window = keyboard.windowOf(run.pid());
  if (!window) cancel(std::string(name(target)) + ": no window on the X display");
  keyboard.focus();
  // The caret and the letter typed after it, with a little room on either side.
  const Rect um{window->x + int(x * pixel) - 4, window->y + int(top * pixel), int(24 * pixel),
                int((bottom - top) * pixel)};
  const auto region = onScreen(um, screen.width(), screen.height());
  if (!region) cancel(std::string(name(target)) + ": the caret is not on the screen");

  std::mt19937 random{unsigned(ordinal)};
  // A frame at 60 Hz: the pause before each key is drawn from it, so that keys arrive at every
  // phase of the program's frame clock, not always at the same one.
  std::uniform_int_distribution<int> offsetUs(0, 16'667);
  auto type = [&](int n, std::vector<double>* ms) {
    for (int i = 0; i < n; ++i) {
      std::optional<Probe> before;
      // The region must be still before the key: a late frame of the key before must not count.
      for (int attempt = 0; attempt < 50; ++attempt) {
        std::this_thread::sleep_for(std::chrono::microseconds(40'000 + offsetUs(random)));
        before = screen.take(*region);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const auto still = screen.take(*region);
        if (before && still && still->pixel == before->pixel) break;
      }
      if (!before) cancel("cannot read the screen");
      const auto t0 = keyboard.press(i % 2 ? "BackSpace" : "x");
      if (!t0) cancel("the X keyboard has no key for x or Backspace");
      // Each sample is a round trip through the X server, which also draws the program's frames;
      // a short pause keeps the samples from crowding those out, at 0.2 ms of resolution.
      const auto after = screen.waitIt(
          *region, [&](const Probe& p) { return p.pixel != before->pixel; }, *t0 + 1'000'000'000,
          std::chrono::microseconds(200));
      if (!after) {
        ++w.typingLost;
      } else if (ms) {
        ms->push_back(double(after->timeNs - *t0) / 1e6);
      }
    }
  };
  type(20, nullptr);  // warm-up: JIT, the editor's caches
  run.command("tippen");
  run.untilResult();
  std::vector<double> ms;
  step(run, w, "tippen " + std::to_string(o.keys), [&] { type(o.keys + o.keys % 2, &ms); });
  run.command("tippen");
  for (const auto& z : run.untilResult()) {
    if (auto e = resultJson(parser, z)) {
      std::size_t number = 0;
      for (auto v : (*e)["ms"].get_array()) {
        w.typingSeiteMs.push_back(v.get_double().value_unsafe());
        ++number;
      }
      // A key the page never saw would make the figures a guess.
      if (number != std::size_t(o.keys + o.keys % 2)) {
        cancel(std::string(name(target)) + ": the page saw " + std::to_string(number) + " of " +
               std::to_string(o.keys) + " keys");
      }
    }
  }
  w.typingMs.insert(w.typingMs.end(), ms.begin(), ms.end());
  w.typingRunP50.push_back(quantile(ms, 0.5));
  w.typingRunP90.push_back(quantile(ms, 0.9));
}

}  // namespace wivo::bench
