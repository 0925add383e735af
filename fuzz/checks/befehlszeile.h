#pragma once

// The host's command line.
//
// Input: the arguments, each ended by a NUL byte (the last one need not be); the first is the
// program's name.
//
// Checked against a plain model: the host takes "--automation" and "--no-sandbox" only after the
// program's name and before a "--"; everything else reaches the toolkit unchanged and in order,
// and the list it gets ends in a null pointer.

#include <cstring>
#include <string>
#include <vector>

#include "fuzz/checks/gemeinsam.h"
#include "shell/command_line.h"

namespace wivo::fuzz {

inline void checkCommandLine(std::string_view input) {
  std::vector<std::string> arguments;
  if (!input.empty()) {
    for (auto part : share(input, '\0')) arguments.emplace_back(part);
    if (input.back() == '\0') arguments.pop_back();
  }
  std::vector<char*> argv;
  for (auto& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  const CommandLine b = readCommandLine(int(arguments.size()), argv.data());

  bool automation = false;
  bool withoutSandbox = false;
  bool onlyFiles = false;
  std::vector<std::string> rest;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& a = arguments[i];
    if (i > 0 && !onlyFiles) {
      if (a == "--") onlyFiles = true;
      if (a == "--automation") {
        automation = true;
        continue;
      }
      if (a == "--no-sandbox") {
        withoutSandbox = true;
        continue;
      }
    }
    rest.push_back(a);
  }
  if (b.automation != automation) violated("--automation misread in " + show(input));
  if (b.withoutSandbox != withoutSandbox) violated("--no-sandbox misread in " + show(input));
  if (b.rest.empty() || b.rest.back() != nullptr) violated("the rest does not end in null");
  if (b.rest.size() != rest.size() + 1) violated("the rest has other arguments: " + show(input));
  for (std::size_t i = 0; i + 1 < b.rest.size() && i < rest.size(); ++i) {
    if (!b.rest[i] || rest[i] != b.rest[i]) violated("argument " + std::to_string(i) + " changed");
  }
}

}  // namespace wivo::fuzz
