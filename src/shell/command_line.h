#pragma once

#include <vector>

namespace wivo {

// What the host itself takes from its command line before the toolkit sees the rest.
struct CommandLine {
  // Started by a WebDriver server: the web view is driven by an automation session.
  bool automation = false;
  // --no-sandbox: the web process runs without WebKit's sandbox.
  bool withoutSandbox = false;
  // argv without the host's own options, still ending in a null pointer; the toolkit takes
  // everything else as files to open.
  std::vector<char*> rest;
};

CommandLine readCommandLine(int argc, char** argv);

}  // namespace wivo
