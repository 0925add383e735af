#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "corelink/kern_base.h"
#include "platform/main_queue.h"

namespace wivo {

inline constexpr const char* kKernName = "wivonote-kern-x64";

// The core process: a child with pipes on its standard input and output. Its parts, one file each:
// the process (process.h), the reader thread with its block pool (reader.h, block_pool.h), the
// writer thread (writer.h) and the delivery of lines to the main thread (line_delivery.h).
class Kern final : public KernBase {
 public:
  // `programFolder` is the folder holding the host executable; the core lies beside it, unless
  // `program` names another executable to run instead. `environment` is the core's environment
  // ("NAME=value" each, telemetry switched off on top); without, the host's as it is at the start.
  // With `forwardError` the core's standard error goes to the host's, line by line as
  // "core: <line>" (fehler_weiterleitung.h); without, it goes nowhere.
  Kern(MainQueue& queue, std::string programFolder, std::string program = {},
       std::optional<std::vector<std::string>> environment = {}, bool forwardError = false);
  ~Kern() override;

  Kern(const Kern&) = delete;
  Kern& operator=(const Kern&) = delete;

  std::optional<Error> start() override;
  void send(std::string zeile) override;
  void sendLarge(MappedText zeile) override;
  MappedText zeilenBuffer(std::size_t capacity) override;
  void beenden() override;
  bool runs() const override;
  std::optional<ProcessEnd> endAt() const override;
  void hold() override;
  void resume() override;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace wivo
