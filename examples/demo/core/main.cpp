// A minimal core: answers every page message with an echo event, and quits on "Q" or end of input.
#include <iostream>
#include <string>

int main() {
  std::ios::sync_with_stdio(false);
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line == "Q") break;
    if (!line.empty() && line[0] == 'R') {
      std::cout << "U{\"e\":\"echo\",\"d\":" << line.substr(1) << "}\n" << std::flush;
    }
  }
  return 0;
}
