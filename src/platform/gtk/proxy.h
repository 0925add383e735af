#pragma once

#include <gio/gio.h>

namespace wivo::gtk {

// Keeps every proxy from the environment away from loopback in this process and in WebKit's
// processes, which inherit its environment (`withLoopbackWithoutProxy`). Only while no other thread
// runs: it changes the environment.
void loopbackWithoutProxy();

// The user's own values of those variables back in `context`, for a program launched for the user.
void proxyExceptionsOfUsers(GAppLaunchContext* context);

}  // namespace wivo::gtk
