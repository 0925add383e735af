#pragma once

#include <glib.h>

#include <deque>
#include <memory>
#include <mutex>

#include "platform/main_queue.h"

namespace wivo::gtk {

// The main queue on GLib's default main context. Posted tasks wait in a locked FIFO; one GSource
// drains it, woken through its ready time, so a burst of posts costs a single wakeup and tasks
// run in posting order. Tasks posted while a batch runs wait for the next turn.
class MainQueueGlib final : public MainQueue {
 public:
  MainQueueGlib();
  ~MainQueueGlib() override;
  MainQueueGlib(const MainQueueGlib&) = delete;
  MainQueueGlib& operator=(const MainQueueGlib&) = delete;

  void post(Task task) override;
  void postAfter(double seconds, Task task) override;
  double now() const override;
  std::unique_ptr<Watch> watchReadable(int fd, Task readable) override;

 private:
  static gboolean dispatch(GSource* source, GSourceFunc, gpointer);
  void drain();

  struct Source {
    GSource base;
    MainQueueGlib* queue;
  };

  Source* source_ = nullptr;
  std::mutex mutex_;
  std::deque<Task> tasks_;
  bool scheduled_ = false;
};

// Milliseconds for a GLib timeout: rounded up, never negative, capped at what GLib takes.
guint timeoutMilliseconds(double seconds);

}  // namespace wivo::gtk
