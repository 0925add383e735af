#pragma once

// Counts per process that do not depend on how busy the machine is: what a step costs in fresh
// pages, and how often a process wakes up while nothing happens.

#include <sys/types.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/processes.h"

namespace wivo::bench {

// Minor page faults so far of `pid`: every first touch of a fresh page is one.
inline long long seitenfehlerVon(pid_t pid) {
  const auto felder = support::procStat(pid);
  return felder.size() > 10 ? std::stoll(felder[10]) : 0;
}

// Context switches so far of every thread of `pid`, voluntary and not: each is a wake-up of one
// of its threads (a thread that sleeps and is woken switches out once per wake-up).
inline long long weckungenVon(pid_t pid) {
  long long summe = 0;
  std::error_code fehler;
  const std::filesystem::path task = std::filesystem::path("/proc") / std::to_string(pid) / "task";
  for (const auto& faden : std::filesystem::directory_iterator(task, fehler)) {
    const std::string status = support::dateiLesen(faden.path() / "status");
    for (const char* name : {"\nvoluntary_ctxt_switches:", "\nnonvoluntary_ctxt_switches:"}) {
      const auto pos = status.find(name);
      if (pos != std::string::npos) summe += std::stoll(status.substr(pos + std::strlen(name)));
    }
  }
  return summe;
}

// `wert` of `wurzel` and every process below it (the core included), summed by process name.
template <typename Wert>
std::map<std::string, double> jeProzess(pid_t wurzel, Wert wert) {
  std::map<std::string, double> aus;
  std::vector<pid_t> alle = support::nachkommen(wurzel);
  alle.push_back(wurzel);
  for (pid_t p : alle) {
    const std::string name = support::prozessName(p);
    if (!name.empty()) aus[name] += double(wert(p));
  }
  return aus;
}

}  // namespace wivo::bench
