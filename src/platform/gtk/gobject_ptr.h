#pragma once

#include <glib-object.h>

#include <memory>
#include <utility>
#include <vector>

namespace wivo::gtk {

// Owns one reference to a GObject. `adopt` takes over a reference the caller already holds;
// `retain` takes a reference of its own. A floating reference, as a new widget has, is sunk by
// either, so the pointer always owns a real reference.
template <typename T>
class GObjectPtr {
 public:
  GObjectPtr() = default;
  ~GObjectPtr() { reset(); }

  static GObjectPtr adopt(T* object) {
    GObjectPtr p;
    if (object && g_object_is_floating(object)) g_object_ref_sink(object);
    p.object_ = object;
    return p;
  }
  static GObjectPtr retain(T* object) {
    GObjectPtr p;
    if (object) p.object_ = static_cast<T*>(g_object_ref_sink(object));
    return p;
  }

  GObjectPtr(const GObjectPtr& other) : object_(other.object_) {
    if (object_) g_object_ref(object_);
  }
  GObjectPtr(GObjectPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  GObjectPtr& operator=(GObjectPtr other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }

  void reset() {
    if (T* o = std::exchange(object_, nullptr)) g_object_unref(o);
  }

  T* get() const { return object_; }
  T* operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  T* object_ = nullptr;
};

// Owns what GLib or WebKit hands out together with the function that frees it: a text for
// g_free, a list of texts for g_strfreev, a GError, a GVariant, GBytes, a boxed WebKit value.
template <auto Free>
struct FreeWith {
  template <typename T>
  void operator()(T* p) const {
    Free(p);
  }
};
template <typename T, auto Free>
using GOwned = std::unique_ptr<T, FreeWith<Free>>;
using GCharPtr = GOwned<gchar, g_free>;
using GStrvPtr = GOwned<gchar*, g_strfreev>;
using GErrorPtr = GOwned<GError, g_error_free>;
using GVariantPtr = GOwned<GVariant, g_variant_unref>;
using GBytesPtr = GOwned<GBytes, g_bytes_unref>;

// For a function that hands its result out through a pointer to a pointer (GError**): the result
// goes into `owner` at the end of the full expression.
template <typename Owner>
class OutParam {
 public:
  explicit OutParam(Owner& owner) : owner_(owner) {}
  ~OutParam() {
    if (raw_) owner_.reset(raw_);
  }
  OutParam(const OutParam&) = delete;
  OutParam& operator=(const OutParam&) = delete;
  operator typename Owner::pointer *() { return &raw_; }  // NOLINT(google-explicit-constructor)

 private:
  Owner& owner_;
  typename Owner::pointer raw_ = nullptr;
};
template <typename Owner>
OutParam<Owner> out(Owner& owner) {
  return OutParam<Owner>(owner);
}

// One connected signal handler, disconnected when this goes away. The instance is watched weakly,
// so a handler whose instance was finalized first is simply forgotten.
class SignalConnection {
 public:
  SignalConnection(gpointer instance, const char* signal, GCallback callback, gpointer data,
                   GConnectFlags flags = GConnectFlags(0))
      : instance_(G_OBJECT(instance)),
        id_(g_signal_connect_data(instance, signal, callback, data, nullptr, flags)) {
    g_object_add_weak_pointer(instance_, reinterpret_cast<gpointer*>(&instance_));
  }
  ~SignalConnection() {
    if (!instance_) return;
    if (id_) g_signal_handler_disconnect(instance_, id_);
    g_object_remove_weak_pointer(instance_, reinterpret_cast<gpointer*>(&instance_));
  }
  SignalConnection(const SignalConnection&) = delete;
  SignalConnection& operator=(const SignalConnection&) = delete;

 private:
  GObject* instance_;
  gulong id_;
};

// The handlers one object connected; all are disconnected together, newest first.
class SignalGroup {
 public:
  SignalGroup() = default;
  SignalGroup(const SignalGroup&) = delete;
  SignalGroup& operator=(const SignalGroup&) = delete;
  ~SignalGroup() { disconnectAll(); }

  void connect(gpointer instance, const char* signal, GCallback callback, gpointer data,
               GConnectFlags flags = GConnectFlags(0)) {
    connections_.push_back(
        std::make_unique<SignalConnection>(instance, signal, callback, data, flags));
  }
  void disconnectAll() {
    while (!connections_.empty()) connections_.pop_back();
  }

 private:
  std::vector<std::unique_ptr<SignalConnection>> connections_;
};

}  // namespace wivo::gtk
