#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "corelink/kern.h"
#include "corelink/process.h"
#include "platform/application.h"
#include "shell/app.h"
#include "shell/command_line.h"
#include "shell/developer.h"
#include "shell/product.h"

extern char** environ;

namespace {

// WebKit opens its inspector server on the address in these variables when it makes its web
// context, and a WebDriver server hands a driven run its address so. Developers often have one set
// for other programs; a normal run must not listen on it. Runs before any thread or the toolkit
// starts, as it changes the environment.
void checkInspectorVariables(bool automation) {
  // NOLINTBEGIN(concurrency-mt-unsafe): no other thread runs yet.
  const char* mode = std::getenv("WIVONOTE_ENTWICKLER");
  const bool developer = mode != nullptr && std::strcmp(mode, "1") == 0;
  for (const char* name : wivo::kInspectorVariables) {
    const char* value = std::getenv(name);
    if (value == nullptr) continue;
    const auto choice = wivo::decideInspector(automation, developer, value);
    if (choice.refuse) {
      const std::string zeile = wivo::inspectorRefused(name, value);
      std::fwrite(zeile.data(), 1, zeile.size(), stderr);
    }
    if (!choice.keep) ::unsetenv(name);
  }
  // NOLINTEND(concurrency-mt-unsafe)
}

}  // namespace

int main(int argc, char** argv) {
  // The host starts itself as the watcher that stops a core still running 2 s after its quit
  // line, also once the host has gone; as such it does nothing else.
  if (auto status = wivo::Process::asWatcher(argc, argv)) return *status;
  wivo::Process::setWatcher("/proc/self/exe");

  // A write to a core that has ended must fail with an error rather than end the host.
  std::signal(SIGPIPE, SIG_IGN);

  wivo::CommandLine commandLine = wivo::readCommandLine(argc, argv);
  wivo::StartOptions options;
  // Only the command line makes a driven run: a WebDriver client passes --automation in the
  // browser's arguments.
  options.automation = commandLine.automation;
  checkInspectorVariables(options.automation);

  // The user's environment, before the host sets anything for itself (such as GDK_GL): the core
  // gets this one. The launcher's token and the inspector's address are meant for this start of
  // the host only.
  auto kernEnvironment = wivo::environmentWithout(
      environ, {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID", wivo::kInspectorVariables[0],
                wivo::kInspectorVariables[1]});
  options.withoutSandbox = commandLine.withoutSandbox;

  return wivo::runDesktop(
      int(commandLine.rest.size()) - 1, commandLine.rest.data(),
      wivo::ApplicationIdentity{std::string(wivo::kProductName), WIVO_APP_ID},
      [&kernEnvironment](wivo::Desktop& desktop, wivo::MainQueue& queue,
                         const std::string& packageFolder) {
        auto environment = wivo::Environment::process(packageFolder);
        const std::string program = wivo::chooseKernProgram(environment).value_or("");
        // In developer mode the core's standard error is the author's to read.
        const bool failure = wivo::developerMode(environment);
        return std::make_shared<wivo::App>(
            desktop, queue, std::move(environment),
            [&queue, packageFolder, program, kernEnvironment, failure] {
              return std::make_unique<wivo::Kern>(queue, packageFolder, program, kernEnvironment,
                                                  failure);
            });
      },
      options);
}
