/*
 * Answers questions about name ownership by running gdbus once per query and searching its printed
 * reply, first for the quoted names and then for each candidate's owner.
 */
#include "tests/support/dbus.h"

#include "tests/support/processes.h"

namespace wivo::support {

namespace {

Ausgabe busAufruf(const std::string& methode, const std::vector<std::string>& argumente = {}) {
  std::vector<std::string> alle{"gdbus",
                                "call",
                                "--session",
                                "--dest",
                                "org.freedesktop.DBus",
                                "--object-path",
                                "/org/freedesktop/DBus",
                                "--method",
                                "org.freedesktop.DBus." + methode};
  alle.insert(alle.end(), argumente.begin(), argumente.end());
  return ausfuehren(alle);
}

}  // namespace

std::vector<std::string> busNamenVon(pid_t pid) {
  std::vector<std::string> eigene;
  const auto namen = busAufruf("ListNames");
  std::size_t pos = 0;
  while ((pos = namen.text.find('\'', pos)) != std::string::npos) {
    const auto ende = namen.text.find('\'', pos + 1);
    if (ende == std::string::npos) break;
    const std::string name = namen.text.substr(pos + 1, ende - pos - 1);
    pos = ende + 1;
    // Names that start with ':' are the unique ones the bus gives its connections; skipping them
    // also saves a gdbus run for each.
    if (name.empty() || name[0] == ':' || name.starts_with("org.freedesktop.")) continue;
    const auto besitzer = busAufruf("GetConnectionUnixProcessID", {name});
    // The reply looks like (uint32 1234,), so the space and the comma around the number keep pid
    // 123 from matching 1234.
    if (besitzer.text.find(" " + std::to_string(pid) + ",") != std::string::npos) {
      eigene.push_back(name);
    }
  }
  return eigene;
}

void warteAufFreieNamen(const std::vector<std::string>& namen, double frist) {
  for (auto& name : namen) {
    warteBis(
        [&] {
          const auto aus = busAufruf("NameHasOwner", {name});
          // A failed call counts as free too, so the wait does not use up its time when the bus
          // cannot be asked.
          return aus.status != 0 || aus.text.find("false") != std::string::npos;
        },
        frist);
  }
}

}  // namespace wivo::support
