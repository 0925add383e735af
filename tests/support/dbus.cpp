/*
 * Asks the session bus daemon through the gdbus program and reads the answers as printed text. One
 * function takes the list of names and looks up the process behind those it keeps; the other polls
 * name after name until each has no owner.
 */
#include "tests/support/dbus.h"

#include "tests/support/processes.h"

namespace wivo::support {

namespace {

Output busCall(const std::string& method, const std::vector<std::string>& arguments = {}) {
  std::vector<std::string> all{"gdbus",
                               "call",
                               "--session",
                               "--dest",
                               "org.freedesktop.DBus",
                               "--object-path",
                               "/org/freedesktop/DBus",
                               "--method",
                               "org.freedesktop.DBus." + method};
  all.insert(all.end(), arguments.begin(), arguments.end());
  return run(all);
}

}  // namespace

std::vector<std::string> busNamesOf(pid_t pid) {
  std::vector<std::string> own;
  const auto names = busCall("ListNames");
  std::size_t pos = 0;
  while ((pos = names.text.find('\'', pos)) != std::string::npos) {
    const auto endAt = names.text.find('\'', pos + 1);
    if (endAt == std::string::npos) break;
    const std::string name = names.text.substr(pos + 1, endAt - pos - 1);
    pos = endAt + 1;
    if (name.empty() || name[0] == ':' || name.starts_with("org.freedesktop.")) continue;
    const auto owner = busCall("GetConnectionUnixProcessID", {name});
    // gdbus prints the answer as (uint32 123,), so the space and the comma around the number keep
    // pid 123 from matching 1234.
    if (owner.text.find(" " + std::to_string(pid) + ",") != std::string::npos) {
      own.push_back(name);
    }
  }
  return own;
}

void waitForFreeNames(const std::vector<std::string>& names, double deadline) {
  for (auto& name : names) {
    waitUntil(
        [&] {
          const auto from = busCall("NameHasOwner", {name});
          // A failed call also counts as free, so a bus that is gone ends the wait. The deadline
          // runs anew for each name.
          return from.status != 0 || from.text.find("false") != std::string::npos;
        },
        deadline);
  }
}

}  // namespace wivo::support
