#include "platform/gtk/main_queue_glib.h"

#include <cmath>
#include <utility>

namespace wivo::gtk {

MainQueueGlib::MainQueueGlib() {
  // No prepare or check: the ready time alone decides when the source runs. The source does not
  // recurse, so a task that runs a modal loop holds the later tasks back until it returns, as a
  // serial queue does.
  static GSourceFuncs funcs = {nullptr, nullptr, &MainQueueGlib::dispatch,
                               nullptr, nullptr, nullptr};
  source_ = reinterpret_cast<Source*>(g_source_new(&funcs, sizeof(Source)));
  source_->queue = this;
  g_source_set_priority(&source_->base, G_PRIORITY_DEFAULT);
  g_source_set_name(&source_->base, "wivo main queue");
  g_source_attach(&source_->base, g_main_context_default());
}

MainQueueGlib::~MainQueueGlib() {
  g_source_destroy(&source_->base);
  g_source_unref(&source_->base);
}

void MainQueueGlib::post(Task task) {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    wake = !std::exchange(scheduled_, true);
  }
  // Thread-safe: it takes the context's lock and wakes the context when it sleeps.
  if (wake) g_source_set_ready_time(&source_->base, 0);
}

gboolean MainQueueGlib::dispatch(GSource* source, GSourceFunc, gpointer) {
  reinterpret_cast<Source*>(source)->queue->drain();
  return G_SOURCE_CONTINUE;
}

void MainQueueGlib::drain() {
  // Disarm before taking the batch: a post that comes after the swap re-arms the source for
  // the next turn, and none can be lost in between.
  g_source_set_ready_time(&source_->base, -1);
  std::deque<Task> batch;
  {
    std::lock_guard lock(mutex_);
    batch.swap(tasks_);
    scheduled_ = false;
  }
  for (Task& task : batch) {
    if (task) task();
  }
}

guint timeoutMilliseconds(double seconds) {
  if (!(seconds > 0)) return 0;  // also NaN
  const double ms = std::ceil(seconds * 1000.0);
  if (ms >= double(G_MAXUINT)) return G_MAXUINT;
  return guint(ms);
}

void MainQueueGlib::postAfter(double seconds, Task task) {
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, timeoutMilliseconds(seconds),
      [](gpointer data) -> gboolean {
        Task& t = *static_cast<Task*>(data);
        if (t) t();
        return G_SOURCE_REMOVE;
      },
      new Task(std::move(task)), [](gpointer data) { delete static_cast<Task*>(data); });
}

namespace {

// A GSource that is ready exactly when its descriptor polls ready. Switched off, the descriptor
// leaves the source's poll records: a hung-up pipe polls ready whatever events are asked for.
//
// The source may recurse. GLib takes the descriptor of a source that may not out of the poll
// records for each dispatch and puts it back afterwards, and putting it back wakes the main
// context: every line read here would cost one more turn of the main loop.
class WatchGlib final : public MainQueue::Watch {
 public:
  WatchGlib(int fd, MainQueue::Task readable) : fd_(fd), readable_(std::move(readable)) {
    static GSourceFuncs funcs = {nullptr, nullptr, &WatchGlib::dispatch, nullptr, nullptr, nullptr};
    source_ = reinterpret_cast<Source*>(g_source_new(&funcs, sizeof(Source)));
    source_->watch = this;
    g_source_set_can_recurse(&source_->base, TRUE);
    g_source_set_priority(&source_->base, G_PRIORITY_DEFAULT);
    g_source_set_name(&source_->base, "wivo readable descriptor");
    g_source_attach(&source_->base, g_main_context_default());
  }
  ~WatchGlib() override {
    source_->watch = nullptr;
    g_source_destroy(&source_->base);
    g_source_unref(&source_->base);
  }
  WatchGlib(const WatchGlib&) = delete;
  WatchGlib& operator=(const WatchGlib&) = delete;

  void setOn(bool on) override {
    if (on == (tag_ != nullptr)) return;
    if (on) {
      tag_ = g_source_add_unix_fd(&source_->base, fd_, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR));
    } else {
      g_source_remove_unix_fd(&source_->base, std::exchange(tag_, nullptr));
    }
  }

 private:
  struct Source {
    GSource base;
    WatchGlib* watch;  // null once the watch is gone
  };

  static gboolean dispatch(GSource* source, GSourceFunc, gpointer) {
    auto* watch = reinterpret_cast<Source*>(source)->watch;
    if (watch == nullptr) return G_SOURCE_CONTINUE;
    // A copy: the callback may destroy the watch.
    const MainQueue::Task readable = watch->readable_;
    if (readable) readable();
    return G_SOURCE_CONTINUE;
  }

  const int fd_;
  const MainQueue::Task readable_;
  Source* source_ = nullptr;
  gpointer tag_ = nullptr;
};

}  // namespace

std::unique_ptr<MainQueue::Watch> MainQueueGlib::watchReadable(int fd, Task readable) {
  return std::make_unique<WatchGlib>(fd, std::move(readable));
}

double MainQueueGlib::now() const { return double(g_get_monotonic_time()) / 1e6; }

}  // namespace wivo::gtk
