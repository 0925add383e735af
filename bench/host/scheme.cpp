// Files served by the scheme: time, and what they add to each process's memory.

#include "bench/host/driver.h"

namespace wivo::bench {

void measureSchema(Run& run, Values& w, const std::string& art, int n) {
  // Settle, then take the baseline with fresh peaks.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // The old peaks have to be cleared before the baseline is read, or a peak from an earlier step
  // would count as a cost of this one.
  resetPeak(run.pid());
  const Memory before = measureMemory(run.pid());
  const std::string statusPath = "/proc/" + std::to_string(run.pid()) + "/status";
  const double anonBefore = fieldKiB(readFile(statusPath), "RssAnon") / 1024.0;
  double anonPeak = anonBefore;
  run.command("schema " + art + " " + std::to_string(n));
  simdjson::dom::parser parser;
  // The callback samples the host process's anonymous memory during the wait, since the closing
  // measurement alone would miss what was freed by then.
  for (const auto& z : run.untilResult([&] {
         anonPeak = std::max(anonPeak, fieldKiB(readFile(statusPath), "RssAnon") / 1024.0);
       })) {
    if (auto e = z.starts_with("ergebnis ") ? resultJson(parser, z) : std::nullopt) {
      for (auto ms : (*e)["ms"].get_array())
        w.schemaMs[art].push_back(ms.get_double().value_unsafe());
    }
  }
  const Memory after = measureMemory(run.pid());
  // Peaks are set against the resident memory before the step, not against the earlier peak. A
  // resident set of 200 MiB and a later peak of 230 MiB give 30.
  w.schemaPeakMiB[art].push_back(after.hostHwm - before.hostRss);
  w.schemaAllPeakMiB[art].push_back(after.allHwm - before.allRss);
  w.schemaAllHighestMiB[art].push_back(after.allHwm);
  w.schemaAnonMiB[art].push_back(anonPeak - anonBefore);
}

}  // namespace wivo::bench
