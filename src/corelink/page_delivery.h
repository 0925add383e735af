#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "corelink/large_buffer.h"

namespace wivo {

class KernBase;
class WebView;

// Interface calls on their way to the page. A call goes to the page at once when nothing is on
// its way there, and a short call also when one short call is; calls that come while the page
// runs a script are gathered into batches, handed over one at a time as the page finishes the one
// before, so the page's own timers and input keep running between batches while the core floods.
// A lone call keeps its plain form. While too much waits for the page, the core's channel is held.
//
// The second short call is for a page that answers a call at once: its answer reaches the core,
// and the core's reply comes back, before the page's completion of the first call does, which
// follows the answer's message. Waiting for that completion would hold every such reply back by
// one more turn of the web process's messages.
//
// Main thread only.
class PageDelivery {
 public:
  // `page` gives the web view the scripts go to, or null while there is none. `kern`, when there
  // is one, is held while the page lags behind and released once it has caught up; it must
  // outlive the delivery.
  PageDelivery(std::function<WebView*()> page, KernBase* kern);
  PageDelivery(const PageDelivery&) = delete;
  PageDelivery& operator=(const PageDelivery&) = delete;

  // Calls window.wivoEingang with `text`, one JSON value or nothing. Dropped while there is no
  // page. With a `block` that holds the text with kZeilenHeadroom bytes in front of it and one
  // behind it to spare (KernHandler::anOberflaecheInBlock), a large call is built there instead
  // of in a copy.
  void call(std::string_view text, std::shared_ptr<char[]> block = {});
  // The call {"e":<name>,"d":<d>}; `d` is JSON.
  void event(std::string_view name, std::string_view d = "null");
  // The web process has died: the script running there will never complete, and the next one
  // goes to the reloaded page.
  void pageLost();

 private:
  struct Script {
    std::string text;  // a batch: a list of calls that needs the page function defined first
    LargeText big;     // instead of `text`, a single call in its plain form
    // Instead of both, a single call in its plain form built in the block of its core line.
    std::shared_ptr<char[]> block;
    std::string_view inBlock;
    bool batch() const { return !text.empty(); }
    std::string_view view() const {
      if (block) return inBlock;
      return text.empty() ? big.view() : std::string_view(text);
    }
    // A short lone call may go while another such call is on its way.
    bool small() const;
  };

  void closeBatch();
  void deliver();

  const std::function<WebView*()> page_;
  KernBase* const kern_;
  // Completions of scripts hold this weakly: they may come after the delivery is gone.
  const std::shared_ptr<char> alive_ = std::make_shared<char>();

  std::string batch_;           // the batch being gathered
  std::size_t batchCalls_ = 0;  // calls in `batch_`
  std::deque<Script> closed_;   // closed batches and lone calls that wait, in order
  std::size_t backlog_ = 0;     // bytes of scripts that wait, gathered or closed
  std::uint64_t round_ = 0;     // counts the web processes lost
  std::size_t running_ = 0;     // scripts handed to the page whose completion has not come
  bool runningShort_ = false;   // the one script running is a short lone call
  bool kernHeld_ = false;
};

}  // namespace wivo
