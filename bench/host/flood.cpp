// A flood of lines from the core to the page.

#include "bench/host/driver.h"

namespace wivo::bench {

void measureFlood(Run& run, Values& w, long n) {
  run.command("flut " + std::to_string(n));
  simdjson::dom::parser parser;
  for (const auto& z : run.untilResult()) {
    if (auto e = z.starts_with("ergebnis ") ? resultJson(parser, z) : std::nullopt) {
      const double ms = (*e)["ms"].get_double().value_unsafe();
      w.floodProS.push_back(double(n) / (ms / 1e3));
      w.floodJamMs.push_back((*e)["stau"].get_double().value_unsafe());
    }
  }
}

}  // namespace wivo::bench
