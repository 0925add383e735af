// The cost of a page message on its way through the bridge: a long note that goes to the core, and
// a long text that has to be parsed because it might be a window call.

#include <benchmark/benchmark.h>

#include <string>

#include "bridge/message.h"
#include "tests/support/app_harness.h"

namespace {

constexpr std::size_t kMiB = 1 << 20;

enum class Content { Plain, Zeilen, Unicode };

// Note text as JSON string content of about `groesse` bytes: plain prose, prose with line breaks
// and quotes (written as \n and \"), or prose with characters written as \u escapes.
std::string notizText(std::size_t groesse, Content content) {
  std::string record;
  switch (content) {
    case Content::Plain:
      record = "Lorem ipsum dolor sit amet, über Ärger und Öl, 日本語 consectetur adipiscing. ";
      break;
    case Content::Zeilen:
      record = R"(Lorem ipsum dolor sit amet, \"über\" Ärger\n\tconsectetur adipiscing elit.\n)";
      break;
    case Content::Unicode:
      record = R"(Lorem ipsum dolor sit amet, \u00fcber \u00c4rger \ud83c\udf89 adipiscing.\n)";
      break;
  }
  std::string text;
  text.reserve(groesse + record.size());
  while (text.size() < groesse) text += record;
  return text;
}

std::string notiz(Content content) {
  return R"({"m":"notiz.speichern","id":7,"p":{"id":"n-1","text":")" + notizText(kMiB, content) +
         R"("}})";
}

void BM_NotizToKern(benchmark::State& state) {
  const std::string text = notiz(static_cast<Content>(state.range(0)));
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
BENCHMARK(BM_NotizToKern)
    ->ArgName("inhalt")
    ->Arg(static_cast<int>(Content::Plain))
    ->Arg(static_cast<int>(Content::Zeilen))
    ->Arg(static_cast<int>(Content::Unicode))
    ->Unit(benchmark::kMillisecond);

void BM_FensterAufrufCandidate(benchmark::State& state) {
  const std::string text =
      R"({"m":"fenster.bereit","id":3,"p":{"text":")" + notizText(kMiB, Content::Zeilen) + R"("}})";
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
BENCHMARK(BM_FensterAufrufCandidate)->Unit(benchmark::kMillisecond);

// The two halves of the way to the core, each on its own.
void BM_Classify(benchmark::State& state) {
  const std::string text = notiz(static_cast<Content>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(wivo::readFensterAufruf(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Classify)
    ->ArgName("inhalt")
    ->Arg(static_cast<int>(Content::Plain))
    ->Arg(static_cast<int>(Content::Unicode))
    ->Unit(benchmark::kMicrosecond);

void BM_RequestZeile(benchmark::State& state) {
  const std::string text = notiz(Content::Zeilen);
  for (auto _ : state) benchmark::DoNotOptimize(wivo::kernRequestZeile(text, nullptr));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_RequestZeile)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
