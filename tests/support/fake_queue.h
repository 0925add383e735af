#pragma once

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/main_queue.h"

namespace wivo::test {

// A main queue driven by the test: posted tasks wait until the test runs them, delayed tasks wait
// for the virtual clock, watched descriptors are polled when the test drains. post() may be
// called from any thread.
class FakeQueue final : public MainQueue {
 public:
  FakeQueue() : wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~FakeQueue() override { ::close(wake_); }
  FakeQueue(const FakeQueue&) = delete;
  FakeQueue& operator=(const FakeQueue&) = delete;

  void post(Task task) override {
    {
      std::lock_guard lock(mutex_);
      ready_.push_back(std::move(task));
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto n = ::write(wake_, &one, sizeof one);
  }

  void postAfter(double seconds, Task task) override {
    delayed_.push_back({now_ + seconds, sequence_++, std::move(task)});
  }

  double now() const override { return now_; }

  std::unique_ptr<Watch> watchReadable(int fd, Task readable) override {
    auto watch = std::make_unique<FakeWatch>(*this, fd, std::move(readable));
    watches_.push_back(watch.get());
    return watch;
  }

  // Runs the posted tasks, including those they post, and the callbacks of the watches whose
  // descriptors are readable, until none is left. Returns how many ran.
  int drain() {
    int ran = 0;
    for (;;) {
      Task task;
      {
        std::lock_guard lock(mutex_);
        if (!ready_.empty()) {
          task = std::move(ready_.front());
          ready_.pop_front();
        }
      }
      if (task) {
        task();
        ++ran;
        continue;
      }
      const int fired = runWatches(0);
      if (fired == 0) return ran;
      ran += fired;
    }
  }

  // Waits (really) until a task was posted, a watched descriptor is readable or `timeoutSeconds`
  // passed; then drains.
  int waitAndDrain(double timeoutSeconds) {
    bool empty;
    {
      std::lock_guard lock(mutex_);
      empty = ready_.empty();
    }
    if (empty) {
      std::vector<pollfd> fds{{wake_, POLLIN, 0}};
      for (const FakeWatch* w : watches_) {
        if (w->on) fds.push_back({w->fd, POLLIN, 0});
      }
      ::poll(fds.data(), fds.size(), static_cast<int>(timeoutSeconds * 1000));
    }
    std::uint64_t counter = 0;
    [[maybe_unused]] const auto n = ::read(wake_, &counter, sizeof counter);
    return drain();
  }

  // Moves the virtual clock forward, running due delayed tasks in time order, and the posted
  // tasks after each of them.
  void advance(double seconds) {
    const double end = now_ + seconds;
    drain();
    for (;;) {
      auto next = std::min_element(delayed_.begin(), delayed_.end(), [](auto& a, auto& b) {
        return a.due != b.due ? a.due < b.due : a.sequence < b.sequence;
      });
      if (next == delayed_.end() || next->due > end) break;
      now_ = std::max(now_, next->due);
      Task task = std::move(next->task);
      delayed_.erase(next);
      task();
      drain();
    }
    now_ = end;
  }

  std::size_t delayedCount() const { return delayed_.size(); }

 private:
  struct FakeWatch final : Watch {
    FakeWatch(FakeQueue& q, int d, Task r) : queue(q), fd(d), readable(std::move(r)) {}
    ~FakeWatch() override { std::erase(queue.watches_, this); }
    void setOn(bool o) override { on = o; }
    FakeQueue& queue;
    const int fd;
    const Task readable;
    bool on = false;
  };

  // Calls each watch that is on and whose descriptor is readable once; returns how many.
  int runWatches(int timeoutMs) {
    std::vector<pollfd> fds;
    for (const FakeWatch* w : watches_) {
      if (w->on) fds.push_back({w->fd, POLLIN, 0});
    }
    if (fds.empty() || ::poll(fds.data(), fds.size(), timeoutMs) <= 0) return 0;
    int fired = 0;
    for (const pollfd& p : fds) {
      if (p.revents == 0) continue;
      // A callback may have ended or switched off the watches after it.
      const auto w = std::find_if(watches_.begin(), watches_.end(),
                                  [&](const FakeWatch* x) { return x->fd == p.fd && x->on; });
      if (w == watches_.end()) continue;
      const Task readable = (*w)->readable;
      readable();
      ++fired;
    }
    return fired;
  }

  struct Delayed {
    double due;
    long sequence;
    Task task;
  };

  const int wake_;  // an eventfd, readable once a task was posted
  std::mutex mutex_;
  std::deque<Task> ready_;
  std::vector<FakeWatch*> watches_;  // test thread only
  std::vector<Delayed> delayed_;
  double now_ = 1000.0;
  long sequence_ = 0;
};

}  // namespace wivo::test
