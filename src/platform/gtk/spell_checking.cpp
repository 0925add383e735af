#include "platform/gtk/spell_checking.h"

#include <utility>

#include "platform/gtk/gobject_ptr.h"

namespace wivo::gtk {
namespace {

// A second after the page has loaded, when its first frames are on the screen.
constexpr guint kAfterLoadMs = 1000;

// The request to load the dictionaries, owned by the web view and gone with it. Loading them
// takes the main thread some 20 ms and keeps about 7 MiB. They wait until a second after the page
// has loaded: they hold up neither the window's first frame nor the page's, and they do not come
// on top of the page's first frames, each of which briefly holds a second bitmap of the whole
// window in the host (the web process hands it over in shared memory), which is what set the
// host's peak. A key pressed in the view before then loads them at once.
class DeferredSpellChecking {
 public:
  DeferredSpellChecking(WebKitWebContext* context, std::vector<std::string> languages)
      : context_(GObjectPtr<WebKitWebContext>::retain(context)), languages_(std::move(languages)) {}
  ~DeferredSpellChecking() {
    if (timer_) g_source_remove(timer_);
  }
  DeferredSpellChecking(const DeferredSpellChecking&) = delete;
  DeferredSpellChecking& operator=(const DeferredSpellChecking&) = delete;

  static void attach(WebKitWebView* view, WebKitWebContext* context,
                     std::vector<std::string> languages) {
    auto* d = new DeferredSpellChecking(context, std::move(languages));
    g_object_set_data_full(G_OBJECT(view), "wivo-spell-checking", d,
                           [](gpointer p) { delete static_cast<DeferredSpellChecking*>(p); });
    g_signal_connect(view, "load-changed", G_CALLBACK(&DeferredSpellChecking::onLoad), d);
    g_signal_connect(view, "key-press-event", G_CALLBACK(&DeferredSpellChecking::onKey), d);
  }

 private:
  void turnOn() {
    if (on_) return;
    on_ = true;
    std::vector<const gchar*> languages;
    for (const auto& l : languages_) languages.push_back(l.c_str());
    languages.push_back(nullptr);
    webkit_web_context_set_spell_checking_enabled(context_.get(), TRUE);
    webkit_web_context_set_spell_checking_languages(context_.get(), languages.data());
  }

  static void onLoad(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* d = static_cast<DeferredSpellChecking*>(data);
    if (event != WEBKIT_LOAD_FINISHED || d->on_ || d->timer_) return;
    d->timer_ = g_timeout_add_full(
        G_PRIORITY_LOW, kAfterLoadMs,
        [](gpointer p) -> gboolean {
          auto* d = static_cast<DeferredSpellChecking*>(p);
          d->timer_ = 0;
          d->turnOn();
          return G_SOURCE_REMOVE;
        },
        d, nullptr);
  }

  // Before the view handles the key, so that the word it begins is checked.
  static gboolean onKey(GtkWidget*, GdkEventKey*, gpointer data) {
    static_cast<DeferredSpellChecking*>(data)->turnOn();
    return FALSE;
  }

  GObjectPtr<WebKitWebContext> context_;
  std::vector<std::string> languages_;
  guint timer_ = 0;
  bool on_ = false;
};

}  // namespace

void deferSpellChecking(WebKitWebView* view, WebKitWebContext* context,
                        std::vector<std::string> languages) {
  DeferredSpellChecking::attach(view, context, std::move(languages));
}

}  // namespace wivo::gtk
