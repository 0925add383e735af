#include "platform/gtk/scheme_stream.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "platform/gtk/gobject_ptr.h"

namespace wivo::gtk {
namespace {

// What a stream knows between WebKit's reads. Fences hold it weakly: one may come back after the
// stream is gone.
struct StreamState {
  std::shared_ptr<BodyStream> body;
  SchemeFence fence;
  std::size_t window = 0;
  std::size_t fenceSpacing = 0;
  std::uint64_t offset = 0;     // handed to WebKit
  std::uint64_t confirmed = 0;  // known to be in the web process
  std::uint64_t fencedAt = 0;   // where the last fence went

  // The one read that waits for a fence; WebKit never asks for the next before this one is done.
  GObjectPtr<GTask> waiting;
  char* waitingBuffer = nullptr;
  gsize waitingCount = 0;
  GOwned<GSource, g_source_unref> cancelWatch;

  StreamState() = default;
  StreamState(const StreamState&) = delete;
  StreamState& operator=(const StreamState&) = delete;
  ~StreamState() {
    if (cancelWatch) g_source_destroy(cancelWatch.get());
  }

  bool mayRead() const { return !fence || offset - confirmed < window; }
};

}  // namespace
}  // namespace wivo::gtk

struct WivoSchemeStream {
  GInputStream parent;
  std::shared_ptr<wivo::gtk::StreamState>* state;
};

struct WivoSchemeStreamClass {
  GInputStreamClass parent;
};

G_DEFINE_TYPE(WivoSchemeStream, wivo_scheme_stream, G_TYPE_INPUT_STREAM)

namespace wivo::gtk {
namespace {

std::shared_ptr<StreamState>& stateOf(gpointer stream) {
  return *reinterpret_cast<WivoSchemeStream*>(stream)->state;
}

void putFence(const std::shared_ptr<StreamState>& s);

// Reads for `task` and completes it.
void serveRead(const std::shared_ptr<StreamState>& s, const GObjectPtr<GTask>& task, char* buffer,
               gsize count) {
  if (g_task_return_error_if_cancelled(task.get())) return;
  std::optional<std::size_t> n;
  if (s->body) n = s->body->read(s->offset, buffer, count);
  if (!n) {
    g_task_return_new_error(task.get(), G_IO_ERROR, G_IO_ERROR_FAILED,
                            "the file changed while it was being served");
  } else {
    s->offset += *n;
    putFence(s);
    g_task_return_int(task.get(), gssize(*n));
  }
}

void stopWatchingCancel(StreamState& s) {
  if (!s.cancelWatch) return;
  g_source_destroy(s.cancelWatch.get());
  s.cancelWatch.reset();
}

void putFence(const std::shared_ptr<StreamState>& s) {
  if (!s->fence || s->offset - s->fencedAt < s->fenceSpacing) return;
  s->fencedAt = s->offset;
  std::weak_ptr<StreamState> weak = s;
  s->fence([weak, at = s->offset] {
    auto s = weak.lock();
    if (!s) return;
    s->confirmed = std::max(s->confirmed, at);
    if (!s->waiting || !s->mayRead()) return;
    stopWatchingCancel(*s);
    serveRead(s, std::exchange(s->waiting, {}), s->waitingBuffer, s->waitingCount);
  });
}

gboolean onWaitingCancelled(GCancellable*, gpointer stream) {
  auto s = stateOf(stream);
  stopWatchingCancel(*s);
  if (const auto task = std::exchange(s->waiting, {})) g_task_return_error_if_cancelled(task.get());
  return G_SOURCE_REMOVE;
}

void readAsync(GInputStream* stream, void* buffer, gsize count, int priority,
               GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
  auto task = GObjectPtr<GTask>::adopt(g_task_new(stream, cancellable, callback, data));
  g_task_set_priority(task.get(), priority);
  g_task_set_source_tag(task.get(), reinterpret_cast<gpointer>(&readAsync));
  auto s = stateOf(stream);
  if (s->mayRead()) {
    // A read of the page cache takes microseconds; a thread for each 8 KiB piece would cost more
    // than it saves.
    serveRead(s, task, static_cast<char*>(buffer), count);
    return;
  }
  s->waiting = std::move(task);
  s->waitingBuffer = static_cast<char*>(buffer);
  s->waitingCount = count;
  if (cancellable) {
    s->cancelWatch.reset(g_cancellable_source_new(cancellable));
    g_source_set_callback(s->cancelWatch.get(), G_SOURCE_FUNC(&onWaitingCancelled), stream,
                          nullptr);
    g_source_attach(s->cancelWatch.get(), g_main_context_get_thread_default());
  }
}

gssize readFinish(GInputStream*, GAsyncResult* result, GError** error) {
  return g_task_propagate_int(G_TASK(result), error);
}

// Blocking reads do not wait for fences: only WebKit's asynchronous reads are paced.
gssize readSync(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable,
                GError** error) {
  if (g_cancellable_set_error_if_cancelled(cancellable, error)) return -1;
  auto& s = stateOf(stream);
  std::optional<std::size_t> n;
  if (s->body) n = s->body->read(s->offset, static_cast<char*>(buffer), count);
  if (!n) {
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_FAILED,
                        "the file changed while it was being served");
    return -1;
  }
  s->offset += *n;
  return gssize(*n);
}

gboolean closeSync(GInputStream* stream, GCancellable*, GError**) {
  // The file is let go as soon as WebKit is done with it, not when the last reference goes.
  stateOf(stream)->body.reset();
  return TRUE;
}

}  // namespace
}  // namespace wivo::gtk

static void wivo_scheme_stream_init(WivoSchemeStream* self) {
  self->state =
      new std::shared_ptr<wivo::gtk::StreamState>(std::make_shared<wivo::gtk::StreamState>());
}

static void wivo_scheme_stream_finalize(GObject* object) {
  auto* self = reinterpret_cast<WivoSchemeStream*>(object);
  delete self->state;
  G_OBJECT_CLASS(wivo_scheme_stream_parent_class)->finalize(object);
}

static void wivo_scheme_stream_class_init(WivoSchemeStreamClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = wivo_scheme_stream_finalize;
  GInputStreamClass* stream = G_INPUT_STREAM_CLASS(klass);
  stream->read_fn = wivo::gtk::readSync;
  stream->read_async = wivo::gtk::readAsync;
  stream->read_finish = wivo::gtk::readFinish;
  stream->close_fn = wivo::gtk::closeSync;
}

namespace wivo::gtk {

GInputStream* schemeStreamNew(std::shared_ptr<BodyStream> body, SchemeFence fence,
                              std::size_t window, std::size_t fenceSpacing) {
  auto* stream =
      static_cast<WivoSchemeStream*>(g_object_new(wivo_scheme_stream_get_type(), nullptr));
  auto& s = *stream->state;
  s->body = std::move(body);
  s->fence = std::move(fence);
  s->window = std::max<std::size_t>(window, 1);
  s->fenceSpacing = std::max<std::size_t>(fenceSpacing, 1);
  return G_INPUT_STREAM(stream);
}

namespace {

// The web view of a request, held weakly: the fence is the reply to a harmless question the view
// puts to its web process, which answers only after everything sent to it before.
struct WeakView {
  GWeakRef ref;
  explicit WeakView(WebKitWebView* view) { g_weak_ref_init(&ref, view); }
  ~WeakView() { g_weak_ref_clear(&ref); }
  WeakView(const WeakView&) = delete;
  WeakView& operator=(const WeakView&) = delete;
};

void onFenceReached(GObject* view, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::function<void()>> reached(static_cast<std::function<void()>*>(data));
  // A failed question (the web process is gone) releases the stream as well: WebKit drops what
  // it still reads.
  GErrorPtr error;
  webkit_web_view_can_execute_editing_command_finish(WEBKIT_WEB_VIEW(view), result, out(error));
  (*reached)();
}

SchemeFence fenceOf(WebKitURISchemeRequest* request) {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  if (!view) return {};
  auto weak = std::make_shared<WeakView>(view);
  return [weak](std::function<void()> reached) {
    const auto view =
        GObjectPtr<WebKitWebView>::adopt(static_cast<WebKitWebView*>(g_weak_ref_get(&weak->ref)));
    if (!view) {
      reached();
      return;
    }
    webkit_web_view_can_execute_editing_command(view.get(), WEBKIT_EDITING_COMMAND_COPY, nullptr,
                                                &onFenceReached,
                                                new std::function<void()>(std::move(reached)));
  };
}

GInputStream* heldBodyStream(const Bytes& body) {
  GBytesPtr bytes;
  if (body.owner) {
    // The body stays where it is; GLib releases the owner once WebKit is done with it.
    bytes.reset(g_bytes_new_with_free_func(
        body.data, body.size,
        [](gpointer owner) { delete static_cast<std::shared_ptr<const void>*>(owner); },
        new std::shared_ptr<const void>(body.owner)));
  } else {
    bytes.reset(g_bytes_new(body.data, body.size));
  }
  return g_memory_input_stream_new_from_bytes(bytes.get());
}

}  // namespace

void answerSchemeRequest(WebKitURISchemeRequest* request, const SchemeResponse& answer) {
  GObjectPtr<GInputStream> stream;
  gint64 length;
  if (answer.stream) {
    length = gint64(answer.stream->size());
    stream = GObjectPtr<GInputStream>::adopt(schemeStreamNew(answer.stream, fenceOf(request)));
  } else {
    length = gint64(answer.body.size);
    stream = GObjectPtr<GInputStream>::adopt(heldBodyStream(answer.body));
  }
  const auto response = GObjectPtr<WebKitURISchemeResponse>::adopt(
      webkit_uri_scheme_response_new(stream.get(), length));
  webkit_uri_scheme_response_set_status(response.get(), guint(answer.status), nullptr);

  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : answer.headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
    if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0) {
      webkit_uri_scheme_response_set_content_type(response.get(), value.c_str());
    }
  }
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers

  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace wivo::gtk
