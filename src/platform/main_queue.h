#pragma once

#include <functional>

namespace wivo {

// The main thread's queue. Every state change of the host happens in tasks run here.
class MainQueue {
 public:
  using Task = std::function<void()>;

  virtual ~MainQueue() = default;

  // Runs `task` on the main thread in a later turn, in posting order. Safe from any thread.
  virtual void post(Task task) = 0;

  // Runs `task` on the main thread once `seconds` have passed. Main thread only.
  virtual void postAfter(double seconds, Task task) = 0;

  // Monotonic seconds; only differences are meaningful.
  virtual double now() const = 0;
};

}  // namespace wivo
