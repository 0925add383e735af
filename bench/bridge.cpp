// The cost of a page message on its way through the bridge: a long note that goes to the core, and
// a long text that has to be parsed because it might be a window call.

#include <benchmark/benchmark.h>

#include <string>

#include "bridge/nachricht.h"
#include "tests/support/app_harness.h"

namespace {

constexpr std::size_t kMiB = 1 << 20;

enum class Inhalt { Schlicht, Zeilen, Unicode };

// Note text as JSON string content of about `groesse` bytes: plain prose, prose with line breaks
// and quotes (written as \n and \"), or prose with characters written as \u escapes.
std::string notizText(std::size_t groesse, Inhalt inhalt) {
  std::string satz;
  switch (inhalt) {
    case Inhalt::Schlicht:
      satz = "Lorem ipsum dolor sit amet, über Ärger und Öl, 日本語 consectetur adipiscing. ";
      break;
    case Inhalt::Zeilen:
      satz = R"(Lorem ipsum dolor sit amet, \"über\" Ärger\n\tconsectetur adipiscing elit.\n)";
      break;
    case Inhalt::Unicode:
      satz = R"(Lorem ipsum dolor sit amet, \u00fcber \u00c4rger \ud83c\udf89 adipiscing.\n)";
      break;
  }
  std::string text;
  text.reserve(groesse + satz.size());
  while (text.size() < groesse) text += satz;
  return text;
}

std::string notiz(Inhalt inhalt) {
  return R"({"m":"notiz.speichern","id":7,"p":{"id":"n-1","text":")" + notizText(kMiB, inhalt) +
         R"("}})";
}

void BM_NotizZumKern(benchmark::State& state) {
  const std::string text = notiz(static_cast<Inhalt>(state.range(0)));
  wivo::test::AppHarness h;
  h.launched();
  h.sent().clear();
  // The fake core also copies every line into the desktop's event log; that copy is not the
  // bridge's cost.
  h.kern->log = nullptr;
  for (auto _ : state) {
    h.app->didReceiveScriptMessage(text);
    if (h.sent().size() != 1) state.SkipWithError("the note did not reach the core");
    h.sent().clear();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_NotizZumKern)
    ->ArgName("inhalt")
    ->Arg(static_cast<int>(Inhalt::Schlicht))
    ->Arg(static_cast<int>(Inhalt::Zeilen))
    ->Arg(static_cast<int>(Inhalt::Unicode))
    ->Unit(benchmark::kMillisecond);

void BM_FensterAufrufKandidat(benchmark::State& state) {
  const std::string text =
      R"({"m":"fenster.bereit","id":3,"p":{"text":")" + notizText(kMiB, Inhalt::Zeilen) + R"("}})";
  wivo::test::AppHarness h;
  h.launched();
  for (auto _ : state) {
    h.app->didReceiveScriptMessage(text);
    h.queue.drain();  // the reply reaches the page in the next turn of the main loop
    if (h.scripts().size() != 1) state.SkipWithError("the window call was not answered");
    h.scripts().clear();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_FensterAufrufKandidat)->Unit(benchmark::kMillisecond);

// The two halves of the way to the core, each on its own.
void BM_Klassifizieren(benchmark::State& state) {
  const std::string text = notiz(static_cast<Inhalt>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(wivo::fensterAufrufLesen(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Klassifizieren)
    ->ArgName("inhalt")
    ->Arg(static_cast<int>(Inhalt::Schlicht))
    ->Arg(static_cast<int>(Inhalt::Unicode))
    ->Unit(benchmark::kMicrosecond);

void BM_AnfrageZeile(benchmark::State& state) {
  const std::string text = notiz(Inhalt::Zeilen);
  for (auto _ : state) benchmark::DoNotOptimize(wivo::kernAnfrageZeile(text, nullptr));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_AnfrageZeile)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
