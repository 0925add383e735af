#include "platform/gtk/wayland_outputs.h"

#include <gdk/gdkwayland.h>
#include <wayland-client.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>

namespace wivo::gtk {

namespace {

struct Output {
  wl_output* proxy = nullptr;
  std::uint32_t name = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t transform = WL_OUTPUT_TRANSFORM_NORMAL;
  std::int32_t scale = 1;
  bool announced = false;  // its first "done" came
};

// Its own bindings of the outputs, on an event queue of its own: GTK's events and ours share the
// connection, and GTK reads ours off it along with its own, which wait in our queue until asked
// for. That keeps GTK's outputs and their listeners GTK's.
class Outputs {
 public:
  explicit Outputs(wl_display* display)
      : display_(display), queue_(wl_display_create_queue(display)) {
    auto* wrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper), queue_);
    registry_ = wl_display_get_registry(wrapper);
    wl_proxy_wrapper_destroy(wrapper);
    wl_registry_add_listener(registry_, &kRegistry, this);
    // The outputs; what they announce on being bound is awaited by the first look at them.
    wl_display_roundtrip_queue(display_, queue_);
  }
  Outputs(const Outputs&) = delete;
  Outputs& operator=(const Outputs&) = delete;
  // Nothing of Wayland here: the connection may be gone by the time GDK lets go of its data.
  ~Outputs() = default;

  std::vector<OutputPixels> current() {
    if (!queue_) return {};
    wl_display_dispatch_queue_pending(display_, queue_);
    // An output bound since the last look (at the start, a monitor plugged in, the compositor's
    // new configuration) is awaited once.
    if (std::ranges::any_of(outputs_, [](const auto& o) { return !o->announced; })) {
      wl_display_roundtrip_queue(display_, queue_);
    }
    std::vector<OutputPixels> all;
    for (const auto& o : outputs_) {
      // 90 or 270 degrees, flipped or not.
      all.push_back(
          OutputPixels{o->x, o->y, o->width, o->height, o->scale, (o->transform & 1) != 0});
    }
    return all;
  }

  // Before the display closes its connection.
  void release() {
    if (!queue_) return;
    for (const auto& o : outputs_) destroy(o->proxy);
    outputs_.clear();
    wl_registry_destroy(registry_);
    wl_event_queue_destroy(queue_);
    queue_ = nullptr;
  }

 private:
  static void destroy(wl_output* output) {
    if (wl_output_get_version(output) >= WL_OUTPUT_RELEASE_SINCE_VERSION) {
      wl_output_release(output);
    } else {
      wl_output_destroy(output);
    }
  }

  static void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                     std::uint32_t version) {
    if (std::string_view(interface) != wl_output_interface.name || version < 2) return;
    auto* self = static_cast<Outputs*>(data);
    auto output = std::make_unique<Output>();
    output->name = name;
    output->proxy = static_cast<wl_output*>(
        wl_registry_bind(registry, name, &wl_output_interface, std::min(version, 3u)));
    wl_output_add_listener(output->proxy, &kOutput, output.get());
    self->outputs_.push_back(std::move(output));
  }

  static void globalRemove(void* data, wl_registry*, std::uint32_t name) {
    auto* self = static_cast<Outputs*>(data);
    std::erase_if(self->outputs_, [&](const std::unique_ptr<Output>& o) {
      if (o->name != name) return false;
      destroy(o->proxy);
      return true;
    });
  }

  static void geometry(void* data, wl_output*, std::int32_t x, std::int32_t y, std::int32_t,
                       std::int32_t, std::int32_t, const char*, const char*,
                       std::int32_t transform) {
    auto* o = static_cast<Output*>(data);
    o->x = x;
    o->y = y;
    o->transform = transform;
  }

  static void mode(void* data, wl_output*, std::uint32_t flags, std::int32_t width,
                   std::int32_t height, std::int32_t) {
    if ((flags & WL_OUTPUT_MODE_CURRENT) == 0) return;
    auto* o = static_cast<Output*>(data);
    o->width = width;
    o->height = height;
  }

  static void scale(void* data, wl_output*, std::int32_t factor) {
    static_cast<Output*>(data)->scale = factor;
  }

  static void done(void* data, wl_output*) { static_cast<Output*>(data)->announced = true; }
  static void text(void*, wl_output*, const char*) {}

  static constexpr wl_registry_listener kRegistry{&Outputs::global, &Outputs::globalRemove};
  static constexpr wl_output_listener kOutput{&Outputs::geometry, &Outputs::mode, &Outputs::done,
                                              &Outputs::scale,    &Outputs::text, &Outputs::text};

  wl_display* display_;
  wl_event_queue* queue_;
  wl_registry* registry_ = nullptr;
  std::vector<std::unique_ptr<Output>> outputs_;
};

constexpr char kKey[] = "wivo-outputs";

void onClosed(GdkDisplay*, gboolean, gpointer data) { static_cast<Outputs*>(data)->release(); }

}  // namespace

std::vector<OutputPixels> waylandOutputs(GdkDisplay* display) {
  if (!display || !GDK_IS_WAYLAND_DISPLAY(display)) return {};
  auto* outputs = static_cast<Outputs*>(g_object_get_data(G_OBJECT(display), kKey));
  if (!outputs) {
    outputs = new Outputs(gdk_wayland_display_get_wl_display(display));
    g_object_set_data_full(G_OBJECT(display), kKey, outputs,
                           [](gpointer data) { delete static_cast<Outputs*>(data); });
    g_signal_connect(display, "closed", G_CALLBACK(onClosed), outputs);
  }
  return outputs->current();
}

}  // namespace wivo::gtk
