#include "corelink/page_delivery.h"

#include <algorithm>
#include <cstring>

#include "corelink/kern_base.h"
#include "platform/desktop.h"

namespace wivo {
namespace {

constexpr std::string_view kCallStart = "window.wivoEingang && window.wivoEingang(";
// A batch is a plain list of calls of one page function, each with its JSON payload: the script
// engine reads such a list with its JSON reader instead of compiling it, which makes a batch about
// five times cheaper for the page than any script that wraps its calls in code of its own. The
// function is defined by a short script sent before each batch; it makes the guarded call in its
// own try, and rethrows a failure from a timer, so that one failing call neither stops the calls
// after it nor vanishes from the console.
constexpr std::string_view kBatchCall = "window.__wivoAufruf(";
constexpr std::string_view kBatchFunction =
    "window.__wivoAufruf||Object.defineProperty(window,\"__wivoAufruf\",{configurable:true,"
    "value:function(){try{window.wivoEingang&&window.wivoEingang.apply(window,arguments)}"
    "catch(e){setTimeout(function(){throw e})}}});";
static_assert(kCallStart.size() <= kZeilenHeadroom);
// Calls per batch are cut at about this many bytes: large enough that a flood of short lines
// costs few evaluations, small enough that one batch keeps the page busy for a few tens of ms.
constexpr std::size_t kBatchLimit = 512u << 10;
// While more than this waits for the page, the core's lines are held back in the channel.
constexpr std::size_t kBacklogLimit = 4u << 20;
// A lone call's script up to this size may go while another one is on its way.
constexpr std::size_t kShortCall = 64u << 10;

// The plain form of one call, in a buffer of its exact size.
LargeText singleCall(std::string_view text) {
  LargeText script(kCallStart.size() + text.size() + 1);
  script.append(kCallStart);
  script.append(text);
  script.append(")");
  return script;
}

}  // namespace

bool PageDelivery::Script::small() const { return !batch() && view().size() <= kShortCall; }

PageDelivery::PageDelivery(std::function<WebView*()> page, KernBase* kern)
    : page_(std::move(page)), kern_(kern) {}

void PageDelivery::call(std::string_view text, std::shared_ptr<char[]> block) {
  if (page_() == nullptr) return;
  if (text.size() >= kBatchLimit && block) {
    closeBatch();
    // The room around the text is the caller's to give: the call is written over it.
    char* opening = const_cast<char*>(text.data()) - kCallStart.size();
    std::memcpy(opening, kCallStart.data(), kCallStart.size());
    opening[kCallStart.size() + text.size()] = ')';
    const std::string_view script(opening, kCallStart.size() + text.size() + 1);
    backlog_ += script.size();
    closed_.push_back({{}, {}, std::move(block), script});
  } else if (text.size() >= kBatchLimit) {
    closeBatch();
    LargeText script = singleCall(text);
    backlog_ += script.view().size();
    closed_.push_back({{}, std::move(script)});
  } else {
    const std::size_t groesse = kBatchCall.size() + text.size() + 2;
    if (batchCalls_ > 0 && batch_.size() + groesse > kBatchLimit) closeBatch();
    if (batchCalls_ == 0) batch_.reserve(kBatchLimit);
    batch_.append(kBatchCall).append(text).append(");");
    backlog_ += groesse;
    ++batchCalls_;
  }
  // The page is behind: the core's lines stay in the channel, which stops reading once its own
  // limit is reached, instead of piling up here without bound.
  if (backlog_ > kBacklogLimit && !kernHeld_ && kern_ != nullptr) {
    kernHeld_ = true;
    kern_->hold();
  }
  deliver();
}

void PageDelivery::event(std::string_view name, std::string_view d) {
  std::string text;
  text.reserve(name.size() + d.size() + 14);
  text.append(R"({"e":")").append(name).append(R"(","d":)").append(d).push_back('}');
  call(text);
}

void PageDelivery::closeBatch() {
  if (batchCalls_ == 0) return;
  if (batchCalls_ == 1) {
    const std::string_view text =
        std::string_view(batch_).substr(kBatchCall.size(), batch_.size() - kBatchCall.size() - 2);
    LargeText script = singleCall(text);
    backlog_ = backlog_ + script.view().size() - batch_.size();
    closed_.push_back({{}, std::move(script)});
    batch_.clear();
  } else {
    closed_.push_back({std::move(batch_), {}});
    batch_ = std::string();
  }
  batchCalls_ = 0;
}

void PageDelivery::deliver() {
  WebView* web = page_();
  if (web == nullptr || running_ > 1 || (running_ == 1 && !runningShort_)) return;
  if (closed_.empty()) {
    // Beside a running call only a lone call may go; a batch being gathered goes on gathering.
    if (running_ == 1 && batchCalls_ != 1) return;
    closeBatch();
  }
  if (closed_.empty() || (running_ == 1 && !closed_.front().small())) return;
  const Script script = std::move(closed_.front());
  closed_.pop_front();
  backlog_ -= std::min(backlog_, script.view().size());
  if (kernHeld_ && backlog_ < kBacklogLimit / 4) {
    kernHeld_ = false;
    if (kern_ != nullptr) kern_->resume();
  }
  // A call that goes beside another is short, as the other is.
  runningShort_ = script.small();
  ++running_;
  // Scripts run in the order they are handed over, so the function is there for the batch even
  // in a page that has just been loaded.
  if (script.batch()) web->evaluateJavaScript(kBatchFunction);
  web->evaluateJavaScript(script.view(),
                          [this, alive = std::weak_ptr<char>(alive_), round = round_] {
                            // A completion from a web process that has since died is no longer
                            // awaited.
                            if (alive.expired() || round_ != round) return;
                            --running_;
                            deliver();
                          });
}

void PageDelivery::pageLost() {
  // The scripts that were running died with the web process, and their completions may never
  // come; the next batch goes to the reloaded page.
  ++round_;
  running_ = 0;
  deliver();
}

}  // namespace wivo
