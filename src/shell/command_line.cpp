/*
 * Splits off the options the host handles itself and passes the remaining argv pointers on without
 * copying the strings.
 */
#include "shell/command_line.h"

#include <cstring>

namespace wivo {

CommandLine readCommandLine(int argc, char** argv) {
  CommandLine b;
  b.rest.reserve(std::size_t(argc > 0 ? argc : 0) + 1);
  bool onlyFiles = false;
  for (int i = 0; i < argc; ++i) {
    char* a = argv[i];
    if (i > 0 && !onlyFiles && a) {
      // After "--" everything is a file name, even one called "--automation".
      if (std::strcmp(a, "--") == 0) onlyFiles = true;
      // The "--" itself matches neither option and stays in rest, so the toolkit sees it too.
      if (std::strcmp(a, "--automation") == 0) {
        b.automation = true;
        continue;
      }
      if (std::strcmp(a, "--no-sandbox") == 0) {
        b.withoutSandbox = true;
        continue;
      }
    }
    b.rest.push_back(a);
  }
  b.rest.push_back(nullptr);
  return b;
}

}  // namespace wivo
