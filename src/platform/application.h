#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/desktop.h"
#include "platform/main_queue.h"

namespace wivo {

// Builds the application delegate once the desktop exists (and only in the first instance).
// `packageFolder` is the folder of the running executable.
using DelegateFactory = std::function<std::shared_ptr<DesktopDelegate>(
    Desktop& desktop, MainQueue& queue, const std::string& packageFolder)>;

// Who the application is to the desktop.
struct ApplicationIdentity {
  // Shown by the desktop where it names the application: the menu bar, the about panel, a
  // WebDriver session.
  std::string name;
  // Reverse-DNS; the one instance runs under it.
  std::string id;
};

struct StartOptions {
  // Run under a WebDriver server: automation is allowed, the automation session drives the one
  // web view, and the run is an instance of its own (a test never reaches a running app).
  bool automation = false;
  // --no-sandbox: the web process runs without WebKit's sandbox (docs/security.md).
  bool withoutSandbox = false;
};

// Runs the desktop application: single instance on the identity's id, then the event loop. A second
// start hands its files to the first instance and returns 0 before calling `factory`. `argv` holds
// only what the toolkit is to see.
int runDesktop(int argc, char** argv, const ApplicationIdentity& identity,
               const DelegateFactory& factory, const StartOptions& options = {});

}  // namespace wivo
