#pragma once

#include <thread>

namespace wivo::gtk {

// Loads the graphics driver on a thread of its own while the main thread registers the
// application and initialises GTK. WebKit's web context sets up EGL in this process before the
// first page can be requested, and with it loads the driver, whose relocation alone takes some
// 30 ms of the launch with Mesa; loaded here beforehand, the main thread finds it in place.
// The destructor waits for the thread.
//
// It pays only when GDK leaves GL alone (`gdkWithoutGl`): otherwise GDK's own load of the driver,
// first thing in GTK's initialisation, waits for the thread's.
class GraphicsWarmUp {
 public:
  GraphicsWarmUp();
  ~GraphicsWarmUp();
  GraphicsWarmUp(const GraphicsWarmUp&) = delete;
  GraphicsWarmUp& operator=(const GraphicsWarmUp&) = delete;

 private:
  std::thread thread_;
};

// Tells GDK, before GTK is initialised, not to use GL, unless the user has set GDK_GL; true when
// it did, and then WebKit's warning that GTK has no GL is kept off the terminal. Only while no
// other thread runs: it changes the environment.
bool gdkWithoutGl();

// True when GDK_GL in the environment is the host's own, not the user's: the programs the host
// launches for the user must not inherit it.
bool gdkGlIsOwn();

}  // namespace wivo::gtk
