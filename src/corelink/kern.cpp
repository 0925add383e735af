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
#include "corelink/error_relay.h"
#include "corelink/fd.h"
#include "corelink/line_delivery.h"
#include "corelink/main_reader.h"
#include "corelink/process.h"
#include "corelink/reader.h"
#include "corelink/writer.h"

namespace wivo {
namespace {

// A core that does not take its quit line gets SIGTERM this long after the line was written.
constexpr auto kStopAfter = std::chrono::milliseconds(2000);

// How long `beenden` waits for the queued lines to be written. The wait blocks the main thread,
// and a core that has stopped reading would hold it forever once the pipe is full; after 2.0 s
// the forced stop is due anyway, so waiting longer could not help such a core, while a core that
// reads at all takes its lines in far less. The host then quits with the rest unwritten.
constexpr auto kWriteLimit = std::chrono::milliseconds(2000);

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
struct Kern::State {
  State(Kern& kern, MainQueue& q, std::string folder, std::string program,
        std::optional<std::vector<std::string>> environment, bool forward)
      : queue(q),
        programFolder(std::move(folder)),
        program(std::move(program)),
        environment(std::move(environment)),
        forwardError(forward),
        delivery(std::make_shared<LineDelivery>(q, kern)) {
    tor->queue = &q;
    tor->kern = &kern;
  }

  MainQueue& queue;
  const std::string programFolder;
  const std::string program;                                  // empty: the core beside the host
  const std::optional<std::vector<std::string>> environment;  // without: the host's
  const bool forwardError;
  bool quitSent = false;
  bool started = false;
  std::shared_ptr<Process> process;
  const std::shared_ptr<Tor> tor = std::make_shared<Tor>();
  const std::shared_ptr<BlockPool> blocks = std::make_shared<BlockPool>();
  const std::shared_ptr<LineDelivery> delivery;
  // Once readable, tells the reader and the writer thread to stop; outlives both.
  Fd waker;
  // Takes lines from any thread before and after the start.
  Writer writer;
  // Reads short lines on the main thread while the core is quiet; null where the queue cannot.
  std::shared_ptr<MainReader> mainReader;
  std::unique_ptr<Reader> reader;
};

Kern::Kern(MainQueue& queue, std::string programFolder, std::string program,
           std::optional<std::vector<std::string>> environment, bool forwardError)
    : state_(std::make_unique<State>(*this, queue, std::move(programFolder), std::move(program),
                                     std::move(environment), forwardError)) {}

Kern::~Kern() {
  State& z = *state_;
  z.delivery->detach();
  {
    std::lock_guard lock(z.tor->mutex);
    z.tor->queue = nullptr;
  }
  z.tor->kern = nullptr;
  if (!z.started) return;
  if (z.mainReader) z.mainReader->stop();
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto n = ::write(z.waker.get(), &one, sizeof one);
  z.writer.stop();
  z.blocks->stop();
  z.reader.reset();
  // A core that was never asked to quit must not outlive its Kern unnoticed. One that was asked
  // keeps its time to finish; its forced stop is already scheduled.
  if (!z.quitSent) z.process->terminate();
}

std::optional<Error> Kern::start() {
  State& z = *state_;
  if (z.started) return std::nullopt;
  const std::string path = z.program.empty() ? z.programFolder + "/" + kKernName : z.program;
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    if (!z.program.empty()) return Error{"WIVO Note", 1, z.program + " fehlt."};
    return Error{"WIVO Note", 1, std::string(kKernName) + " fehlt im Programmpaket."};
  }
  if (!S_ISREG(info.st_mode) || ::access(path.c_str(), X_OK) != 0) {
    return Error{"WIVO Note", EACCES, path + " ist nicht ausführbar."};
  }
  Fd waker(::eventfd(0, EFD_CLOEXEC));
  if (!waker) return posixError(errno);
  auto started = Process::spawn(path, z.environment, z.forwardError);
  if (auto* failure = std::get_if<Error>(&started)) return *failure;
  auto& kind = std::get<Process::Started>(started);
  if (kind.failure) forwardError(std::move(kind.failure));

  z.waker = std::move(waker);
  z.process = std::move(kind.process);
  z.started = true;
  Process::watch(z.process, [tor = z.tor] {
    std::lock_guard lock(tor->mutex);
    if (tor->queue == nullptr) return;
    tor->queue->post([tor] {
      if (tor->kern == nullptr || !tor->kern->ended) return;
      const auto ended = tor->kern->ended;
      ended();
    });
  });
  z.mainReader = MainReader::make(z.queue, kind.output.get(), z.blocks, z.delivery);
  z.reader = std::make_unique<Reader>(std::move(kind.output), z.waker.get(), z.blocks, z.delivery,
                                      z.mainReader);
  z.writer.start(std::move(kind.input), z.waker.get());
  return std::nullopt;
}

void Kern::send(std::string zeile) { state_->writer.queue(std::move(zeile), false); }

void Kern::sendLarge(MappedText zeile) { state_->writer.queue(std::move(zeile)); }

MappedText Kern::zeilenBuffer(std::size_t capacity) { return state_->writer.buffer(capacity); }

void Kern::beenden() {
  State& z = *state_;
  if (z.quitSent) return;
  z.quitSent = true;
  z.writer.queue("Q", true);
  if (!z.started) return;
  z.writer.waitWritten(kWriteLimit);
  // The timer holds the process, not the Kern: the core gets its stop even if the Kern is gone.
  Process::terminateAfter(z.process, kStopAfter);
}

void Kern::hold() { state_->delivery->pause(); }

void Kern::resume() { state_->delivery->resume(); }

bool Kern::runs() const { return state_->process && state_->process->running(); }

std::optional<ProcessEnd> Kern::endAt() const {
  return state_->process ? state_->process->endAt() : std::nullopt;
}

}  // namespace wivo
