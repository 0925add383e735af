#include "corelink/writer.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace wivo {
namespace {

// The longest line written from the caller's thread when nothing waits before it.
constexpr std::size_t kDirektGrenze = std::size_t{64} << 10;
// The most bytes of queued lines that the writer joins into one write.
constexpr std::size_t kSchreibSammlung = std::size_t{256} << 10;
// How long the writer keeps the last long line's mapping while nothing is written.
constexpr auto kErsatzFrist = std::chrono::seconds(1);

}  // namespace

Writer::~Writer() {
  if (thread_.joinable()) thread_.join();
}

void Writer::start(Fd input, int stopFd) {
  input_ = std::move(input);
  stopFd_ = stopFd;
  thread_ = std::thread([this] { run(); });
  // Writing from the caller's thread is only safe where a write to an ended core cannot raise
  // SIGPIPE; the host ignores it, a program that does not gets every line from the writer.
  struct sigaction pipeAktion {};
  if (::sigaction(SIGPIPE, nullptr, &pipeAktion) == 0 && pipeAktion.sa_handler == SIG_IGN) {
    std::lock_guard lock(mutex_);
    direct_ = true;
  }
}

void Writer::stop() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  work_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void Writer::queue(std::string line, bool quit) {
  line.push_back('\n');
  {
    std::lock_guard lock(mutex_);
    // The quit line is the last one the core gets.
    if (quitQueued_) return;
    quitQueued_ = quit;
    ++queued_;
    // With nothing before it, a short line is written here at once: handing it to the writer
    // thread costs a thread wake-up on every round trip. What the pipe does not take at once
    // goes to the writer, which keeps the order.
    if (direct_ && !stop_ && !busy_ && queue_.empty() && line.size() <= kDirektGrenze) {
      const ssize_t n = ::write(input_.get(), line.data(), line.size());
      if (n == static_cast<ssize_t>(line.size()) || (n < 0 && errno != EAGAIN && errno != EINTR)) {
        ++done_;
        written_.notify_all();
        return;
      }
      if (n > 0) line.erase(0, static_cast<std::size_t>(n));
    }
    queue_.push_back(Entry{std::move(line), {}});
  }
  work_.notify_one();
}

void Writer::queue(MappedText line) {
  line.push_back('\n');
  {
    std::lock_guard lock(mutex_);
    if (quitQueued_) return;
    ++queued_;
    queue_.push_back(Entry{{}, std::move(line)});
  }
  work_.notify_one();
}

MappedText Writer::buffer(std::size_t capacity) {
  MappedText puffer;
  {
    std::lock_guard lock(mutex_);
    puffer = std::move(spare_);
  }
  if (!puffer.mapped()) return MappedText(capacity);
  puffer.clear();
  puffer.reserveMore(capacity);
  return puffer;
}

void Writer::waitWritten(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  const std::uint64_t ziel = queued_;
  written_.wait_for(lock, limit, [&] { return done_ >= ziel; });
}

void Writer::run() {
  // A write to a core that has ended raises SIGPIPE. The host ignores it, but the channel does
  // not rely on that: blocked in this thread, the signal stays pending here and harms nobody.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);

  std::unique_lock lock(mutex_);
  for (;;) {
    const auto etwas = [&] { return stop_ || !queue_.empty(); };
    if (!spare_.mapped()) {
      work_.wait(lock, etwas);
    } else if (!work_.wait_for(lock, kErsatzFrist, etwas)) {
      // Idle: the kept mapping goes, unmapped outside the lock.
      MappedText weg = std::move(spare_);
      lock.unlock();
      weg = MappedText();
      lock.lock();
      continue;
    }
    if (stop_) return;
    // The lines that have piled up go out together. One write for every short line cannot keep
    // up with a main thread that answers a flood of questions: the answers then pile up here,
    // and the host's memory grows with the flood.
    Entry zeile = std::move(queue_.front());
    queue_.pop_front();
    busy_ = true;
    std::uint64_t anzahl = 1;
    if (zeile.lang.empty()) {
      while (!queue_.empty() && queue_.front().lang.empty() &&
             zeile.kurz.size() + queue_.front().kurz.size() <= kSchreibSammlung) {
        zeile.kurz += queue_.front().kurz;
        queue_.pop_front();
        ++anzahl;
      }
    }
    lock.unlock();
    const bool weiter =
        writeAll(zeile.lang.empty() ? std::string_view(zeile.kurz) : zeile.lang.view());
    // A long line's mapping is kept for the next one; the one it replaces is unmapped outside the
    // lock, since that takes a while.
    MappedText alt;
    lock.lock();
    if (zeile.lang.mapped()) {
      alt = std::move(spare_);
      spare_ = std::move(zeile.lang);
    }
    lock.unlock();
    alt = MappedText();
    zeile.kurz = std::string();
    lock.lock();
    busy_ = false;
    done_ += anzahl;
    written_.notify_all();
    if (!weiter) return;
  }
}

bool Writer::writeAll(std::string_view bytes) {
  std::size_t geschrieben = 0;
  while (geschrieben < bytes.size()) {
    // Copied into the pipe, not handed over by reference (vmsplice): a core may move what it
    // reads on to another pipe with splice or tee, and the pages would then still be read there
    // after the host's pipe is empty and the mapping is filled with the next line.
    const ssize_t n = ::write(input_.get(), bytes.data() + geschrieben, bytes.size() - geschrieben);
    if (n >= 0) {
      geschrieben += static_cast<std::size_t>(n);
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN) return true;
    // The pipe is full. Waiting in poll rather than in a blocking write lets the Kern's end
    // interrupt a core that never reads again.
    pollfd fds[2] = {{input_.get(), POLLOUT, 0}, {stopFd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) return true;
    if (fds[1].revents & POLLIN) return false;
  }
  return true;
}

}  // namespace wivo
