#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "corelink/fd.h"
#include "util/mapped_text.h"

namespace wivo {

// The writer thread and its queue: lines for the core go out whole and in the order they were
// queued, from any thread. Lines queued before `start` wait for it.
class Writer {
 public:
  Writer() = default;
  ~Writer();
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // Main thread, once. `input` is the non-blocking writing end of the core's standard input.
  // `stopFd` is an eventfd owned by the caller that outlives the thread; once it is readable, a
  // write that waits for room in the pipe gives up.
  void start(Fd input, int stopFd);
  // Any thread. Queues `line` with a line feed added and returns at once. Once the quit line is
  // queued nothing more is taken: it is the last line the core gets.
  void queue(std::string line, bool quit);
  // The same for a long line in a mapping of its own (from `buffer`); the mapping is not written
  // again once queued.
  void queue(MappedText line);
  // Any thread: an empty mapping for a long line of about `capacity` bytes. It is the one the last
  // long line left behind once it is written, when there is one: pages that are touched already
  // cost no fault, and on a virtual machine fresh ones cost more than building the line.
  MappedText buffer(std::size_t capacity);
  // Waits until every line queued so far has been written (or dropped as unwritable), at most
  // `limit`.
  void waitWritten(std::chrono::milliseconds limit);
  // Main thread: ends the thread without writing the rest and waits for it. The stop fd must be
  // readable already, so that a write waiting for room in a full pipe gives up.
  void stop();

 private:
  void run();
  // A queued line: a short one, or a long one in its own mapping.
  struct Entry {
    std::string small;
    MappedText large;
  };
  // Writes `bytes` whole. False when told to stop; a failed write is dropped.
  bool writeAll(std::string_view bytes);

  // Set by `start` before the thread runs and before `direct_`; read-only afterwards.
  Fd input_;
  int stopFd_ = -1;
  std::thread thread_;

  // Guards every member below. `work_` wakes the writer thread; `written_` wakes `waitWritten`.
  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable written_;
  std::deque<Entry> queue_;
  std::uint64_t queued_ = 0;
  std::uint64_t done_ = 0;
  bool stop_ = false;
  bool busy_ = false;        // the writer thread holds lines it has taken from `queue_`
  bool direct_ = false;      // lines may be written from the caller's thread
  bool quitQueued_ = false;  // the quit line is queued; nothing goes out after it
  // The mapping of the last long line once written, kept for the next until the writer has been
  // idle for a while.
  MappedText spare_;
};

}  // namespace wivo
