#include "corelink/kern.h"

#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <utility>
#include <variant>

#include "corelink/block_pool.h"
#include "corelink/fd.h"
#include "corelink/fehler_weiterleitung.h"
#include "corelink/line_delivery.h"
#include "corelink/main_reader.h"
#include "corelink/process.h"
#include "corelink/reader.h"
#include "corelink/writer.h"

namespace wivo {
namespace {

// A core that does not take its quit line gets SIGTERM this long after the line was written.
constexpr auto kStoppNach = std::chrono::milliseconds(2000);

// How long `beenden` waits for the queued lines to be written. The wait blocks the main thread,
// and a core that has stopped reading would hold it forever once the pipe is full; after 2.0 s
// the forced stop is due anyway, so waiting longer could not help such a core, while a core that
// reads at all takes its lines in far less. The host then quits with the rest unwritten.
constexpr auto kSchreibGrenze = std::chrono::milliseconds(2000);

// The way back to the Kern for the reaper thread, which may outlive it.
struct Tor {
  std::mutex mutex;
  MainQueue* queue = nullptr;  // guarded by `mutex`; null once the Kern is gone
  Kern* kern = nullptr;        // main thread only; null once the Kern is gone
};

}  // namespace

// The main thread owns this record and every member not marked otherwise. The reader and the
// writer thread end before the Kern does; the reaper thread and the quit timer may outlive it and
// hold only the process and the Tor.
struct Kern::Zustand {
  Zustand(Kern& kern, MainQueue& q, std::string ordner, std::string programm,
          std::optional<std::vector<std::string>> umgebung, bool weiterleiten)
      : queue(q),
        programmOrdner(std::move(ordner)),
        programm(std::move(programm)),
        umgebung(std::move(umgebung)),
        fehlerWeiterleiten(weiterleiten),
        lieferung(std::make_shared<LineDelivery>(q, kern)) {
    tor->queue = &q;
    tor->kern = &kern;
  }

  MainQueue& queue;
  const std::string programmOrdner;
  const std::string programm;                              // empty: the core beside the host
  const std::optional<std::vector<std::string>> umgebung;  // without: the host's
  const bool fehlerWeiterleiten;
  bool quitGesendet = false;
  bool gestartet = false;
  std::shared_ptr<Process> prozess;
  const std::shared_ptr<Tor> tor = std::make_shared<Tor>();
  const std::shared_ptr<BlockPool> bloecke = std::make_shared<BlockPool>();
  const std::shared_ptr<LineDelivery> lieferung;
  // Once readable, tells the reader and the writer thread to stop; outlives both.
  Fd wecker;
  // Takes lines from any thread before and after the start.
  Writer schreiber;
  // Reads short lines on the main thread while the core is quiet; null where the queue cannot.
  std::shared_ptr<MainReader> hauptLeser;
  std::unique_ptr<Reader> leser;
};

Kern::Kern(MainQueue& queue, std::string programmOrdner, std::string programm,
           std::optional<std::vector<std::string>> umgebung, bool fehlerWeiterleiten)
    : zustand_(std::make_unique<Zustand>(*this, queue, std::move(programmOrdner),
                                         std::move(programm), std::move(umgebung),
                                         fehlerWeiterleiten)) {}

Kern::~Kern() {
  Zustand& z = *zustand_;
  z.lieferung->detach();
  {
    std::lock_guard lock(z.tor->mutex);
    z.tor->queue = nullptr;
  }
  z.tor->kern = nullptr;
  if (!z.gestartet) return;
  if (z.hauptLeser) z.hauptLeser->stop();
  const std::uint64_t eins = 1;
  [[maybe_unused]] const auto n = ::write(z.wecker.get(), &eins, sizeof eins);
  z.schreiber.stop();
  z.bloecke->stop();
  z.leser.reset();
  // A core that was never asked to quit must not outlive its Kern unnoticed. One that was asked
  // keeps its time to finish; its forced stop is already scheduled.
  if (!z.quitGesendet) z.prozess->terminate();
}

std::optional<Error> Kern::starten() {
  Zustand& z = *zustand_;
  if (z.gestartet) return std::nullopt;
  const std::string pfad = z.programm.empty() ? z.programmOrdner + "/" + kKernName : z.programm;
  struct stat info {};
  if (::stat(pfad.c_str(), &info) != 0) {
    if (!z.programm.empty()) return Error{"WIVO Note", 1, z.programm + " fehlt."};
    return Error{"WIVO Note", 1, std::string(kKernName) + " fehlt im Programmpaket."};
  }
  if (!S_ISREG(info.st_mode) || ::access(pfad.c_str(), X_OK) != 0) {
    return Error{"WIVO Note", EACCES, pfad + " ist nicht ausführbar."};
  }
  Fd wecker(::eventfd(0, EFD_CLOEXEC));
  if (!wecker) return posixError(errno);
  auto gestartet = Process::spawn(pfad, z.umgebung, z.fehlerWeiterleiten);
  if (auto* fehler = std::get_if<Error>(&gestartet)) return *fehler;
  auto& kind = std::get<Process::Started>(gestartet);
  if (kind.fehler) fehlerWeiterleiten(std::move(kind.fehler));

  z.wecker = std::move(wecker);
  z.prozess = std::move(kind.process);
  z.gestartet = true;
  Process::watch(z.prozess, [tor = z.tor] {
    std::lock_guard lock(tor->mutex);
    if (tor->queue == nullptr) return;
    tor->queue->post([tor] {
      if (tor->kern == nullptr || !tor->kern->beendet) return;
      const auto beendet = tor->kern->beendet;
      beendet();
    });
  });
  z.hauptLeser = MainReader::make(z.queue, kind.output.get(), z.bloecke, z.lieferung);
  z.leser = std::make_unique<Reader>(std::move(kind.output), z.wecker.get(), z.bloecke, z.lieferung,
                                     z.hauptLeser);
  z.schreiber.start(std::move(kind.input), z.wecker.get());
  return std::nullopt;
}

void Kern::senden(std::string zeile) { zustand_->schreiber.queue(std::move(zeile), false); }

void Kern::sendenGross(MappedText zeile) { zustand_->schreiber.queue(std::move(zeile)); }

MappedText Kern::zeilenPuffer(std::size_t kapazitaet) {
  return zustand_->schreiber.buffer(kapazitaet);
}

void Kern::beenden() {
  Zustand& z = *zustand_;
  if (z.quitGesendet) return;
  z.quitGesendet = true;
  z.schreiber.queue("Q", true);
  if (!z.gestartet) return;
  z.schreiber.waitWritten(kSchreibGrenze);
  // The timer holds the process, not the Kern: the core gets its stop even if the Kern is gone.
  Process::terminateAfter(z.prozess, kStoppNach);
}

void Kern::anhalten() { zustand_->lieferung->pause(); }

void Kern::fortsetzen() { zustand_->lieferung->resume(); }

bool Kern::laeuft() const { return zustand_->prozess && zustand_->prozess->running(); }

std::optional<ProzessEnde> Kern::ende() const {
  return zustand_->prozess ? zustand_->prozess->ende() : std::nullopt;
}

}  // namespace wivo
