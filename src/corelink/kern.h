#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "corelink/kern_basis.h"
#include "platform/main_queue.h"

namespace wivo {

inline constexpr const char* kKernName = "wivonote-kern-x64";

// The core process: a child with pipes on its standard input and output. Its parts, one file each:
// the process (process.h), the reader thread with its block pool (reader.h, block_pool.h), the
// writer thread (writer.h) and the delivery of lines to the main thread (line_delivery.h).
class Kern final : public KernBasis {
 public:
  // `programmOrdner` is the folder holding the host executable; the core lies beside it, unless
  // `programm` names another executable to run instead. `umgebung` is the core's environment
  // ("NAME=value" each, telemetry switched off on top); without, the host's as it is at the start.
  // With `fehlerWeiterleiten` the core's standard error goes to the host's, line by line as
  // "core: <line>" (fehler_weiterleitung.h); without, it goes nowhere.
  Kern(MainQueue& queue, std::string programmOrdner, std::string programm = {},
       std::optional<std::vector<std::string>> umgebung = {}, bool fehlerWeiterleiten = false);
  ~Kern() override;

  Kern(const Kern&) = delete;
  Kern& operator=(const Kern&) = delete;

  std::optional<Error> starten() override;
  void senden(std::string zeile) override;
  void sendenGross(MappedText zeile) override;
  MappedText zeilenPuffer(std::size_t kapazitaet) override;
  void beenden() override;
  bool laeuft() const override;
  std::optional<ProzessEnde> ende() const override;
  void anhalten() override;
  void fortsetzen() override;

 private:
  struct Zustand;
  std::unique_ptr<Zustand> zustand_;
};

}  // namespace wivo
