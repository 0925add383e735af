#include "corelink/writer.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace wivo {
namespace {

// The longest line written from the caller's thread when nothing waits before it.
constexpr std::size_t kDirectLimit = std::size_t{64} << 10;
// The most bytes of queued lines that the writer joins into one write.
constexpr std::size_t kWriteCollection = std::size_t{256} << 10;
// How long the writer keeps the last long line's mapping while nothing is written.
constexpr auto kErsatzDeadline = std::chrono::seconds(1);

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
  struct sigaction pipeAction {};
  if (::sigaction(SIGPIPE, nullptr, &pipeAction) == 0 && pipeAction.sa_handler == SIG_IGN) {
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
    if (direct_ && !stop_ && !busy_ && queue_.empty() && line.size() <= kDirectLimit) {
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
  MappedText buffer;
  {
    std::lock_guard lock(mutex_);
    buffer = std::move(spare_);
  }
  if (!buffer.mapped()) return MappedText(capacity);
  buffer.clear();
  buffer.reserveMore(capacity);
  return buffer;
}

void Writer::waitWritten(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  const std::uint64_t target = queued_;
  written_.wait_for(lock, limit, [&] { return done_ >= target; });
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
    const auto something = [&] { return stop_ || !queue_.empty(); };
    if (!spare_.mapped()) {
      work_.wait(lock, something);
    } else if (!work_.wait_for(lock, kErsatzDeadline, something)) {
      // Idle: the kept mapping goes, unmapped outside the lock.
      MappedText gone = std::move(spare_);
      lock.unlock();
      gone = MappedText();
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
    std::uint64_t howMany = 1;
    if (zeile.large.empty()) {
      while (!queue_.empty() && queue_.front().large.empty() &&
             zeile.small.size() + queue_.front().small.size() <= kWriteCollection) {
        zeile.small += queue_.front().small;
        queue_.pop_front();
        ++howMany;
      }
    }
    lock.unlock();
    const bool feed =
        writeAll(zeile.large.empty() ? std::string_view(zeile.small) : zeile.large.view());
    // A long line's mapping is kept for the next one; the one it replaces is unmapped outside the
    // lock, since that takes a while.
    MappedText alt;
    lock.lock();
    if (zeile.large.mapped()) {
      alt = std::move(spare_);
      spare_ = std::move(zeile.large);
    }
    lock.unlock();
    alt = MappedText();
    zeile.small = std::string();
    lock.lock();
    busy_ = false;
    done_ += howMany;
    written_.notify_all();
    if (!feed) return;
  }
}

bool Writer::writeAll(std::string_view bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    // Copied into the pipe, not handed over by reference (vmsplice): a core may move what it
    // reads on to another pipe with splice or tee, and the pages would then still be read there
    // after the host's pipe is empty and the mapping is filled with the next line.
    const ssize_t n = ::write(input_.get(), bytes.data() + written, bytes.size() - written);
    if (n >= 0) {
      written += static_cast<std::size_t>(n);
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
