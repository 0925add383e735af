#pragma once

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/main_queue.h"

namespace wivo::test {

// A main queue driven by the test: posted tasks wait until the test runs them, delayed tasks wait
// for the virtual clock. post() may be called from any thread.
class FakeQueue final : public MainQueue {
 public:
  void post(Task task) override {
    {
      std::lock_guard lock(mutex_);
      ready_.push_back(std::move(task));
    }
    posted_.notify_all();
  }

  void postAfter(double seconds, Task task) override {
    delayed_.push_back({now_ + seconds, sequence_++, std::move(task)});
  }

  double now() const override { return now_; }

  // Runs the posted tasks, including those they post, until none is left. Returns how many ran.
  int drain() {
    int ran = 0;
    for (;;) {
      Task task;
      {
        std::lock_guard lock(mutex_);
        if (ready_.empty()) return ran;
        task = std::move(ready_.front());
        ready_.pop_front();
      }
      task();
      ++ran;
    }
  }

  // Waits (really) until a task was posted or `timeoutSeconds` passed; then drains.
  int waitAndDrain(double timeoutSeconds) {
    {
      std::unique_lock lock(mutex_);
      posted_.wait_for(lock, std::chrono::duration<double>(timeoutSeconds),
                       [&] { return !ready_.empty(); });
    }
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
  struct Delayed {
    double due;
    long sequence;
    Task task;
  };

  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<Task> ready_;
  std::vector<Delayed> delayed_;
  double now_ = 1000.0;
  long sequence_ = 0;
};

}  // namespace wivo::test
