#pragma once

#include <functional>
#include <memory>

namespace wivo {

// The main thread's queue. Every state change of the host happens in tasks run here.
class MainQueue {
 public:
  using Task = std::function<void()>;

  // A file descriptor the main thread reads itself. Main thread only; destroyed before the
  // descriptor is closed.
  class Watch {
   public:
    virtual ~Watch() = default;
    // While on, the watch's callback runs on the main thread whenever the descriptor is readable
    // or hung up, also in a main loop that runs inside the callback itself; it is off when made.
    virtual void setOn(bool on) = 0;
  };

  virtual ~MainQueue() = default;

  // Runs `task` on the main thread in a later turn, in posting order. Safe from any thread.
  virtual void post(Task task) = 0;

  // Runs `task` on the main thread once `seconds` have passed. Main thread only.
  virtual void postAfter(double seconds, Task task) = 0;

  // Monotonic seconds; only differences are meaningful.
  virtual double now() const = 0;

  // Main thread only. A watch that calls `readable` on the main thread; null where the queue
  // cannot watch descriptors, and the caller then reads on a thread of its own.
  virtual std::unique_ptr<Watch> watchReadable(int /*fd*/, Task /*readable*/) { return nullptr; }
};

}  // namespace wivo
