#pragma once

// How a wivo: answer reaches WebKit. A body that is held goes as it is; a served file goes as a
// stream that WebKit reads piece by piece and that stays only a bounded distance ahead of what
// the web process has taken, so that a file of any size costs the host a fixed amount of memory.

#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <cstddef>
#include <functional>
#include <memory>

#include "platform/types.h"

namespace wivo::gtk {

// Calls `reached` once everything WebKit was handed before the call has been taken by the web
// process.
using SchemeFence = std::function<void(std::function<void()> reached)>;

// At most this much of a body is on its way to the web process at any time.
inline constexpr std::size_t kSchemeWindow = 4 * 1024 * 1024;
// A fence follows every this many bytes.
inline constexpr std::size_t kSchemeFenceSpacing = 512 * 1024;

// A stream over `body`. A read that would go more than `window` bytes past the last byte a fence
// confirmed waits for the fence; without a fence every read goes at once. A read that the body
// refuses (its file changed) fails with G_IO_ERROR_FAILED, so WebKit fails the load; a waiting
// read whose cancellable is cancelled fails with G_IO_ERROR_CANCELLED.
GInputStream* schemeStreamNew(std::shared_ptr<BodyStream> body, SchemeFence fence,
                              std::size_t window = kSchemeWindow,
                              std::size_t fenceSpacing = kSchemeFenceSpacing);

// Finishes `request` with `answer`.
void answerSchemeRequest(WebKitURISchemeRequest* request, const SchemeResponse& answer);

}  // namespace wivo::gtk
