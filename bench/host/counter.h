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
inline long long pageFaultsOf(pid_t pid) {
  const auto fields = support::procStat(pid);
  return fields.size() > 10 ? std::stoll(fields[10]) : 0;
}

// Context switches so far of every thread of `pid`, voluntary and not: each is a wake-up of one
// of its threads (a thread that sleeps and is woken switches out once per wake-up).
inline long long wakeupsOf(pid_t pid) {
  long long sum = 0;
  std::error_code failure;
  const std::filesystem::path task = std::filesystem::path("/proc") / std::to_string(pid) / "task";
  for (const auto& thread : std::filesystem::directory_iterator(task, failure)) {
    const std::string status = support::readFile(thread.path() / "status");
    for (const char* name : {"\nvoluntary_ctxt_switches:", "\nnonvoluntary_ctxt_switches:"}) {
      const auto pos = status.find(name);
      if (pos != std::string::npos) sum += std::stoll(status.substr(pos + std::strlen(name)));
    }
  }
  return sum;
}

// `value` of `root` and every process below it (the core included), summed by process name.
template <typename Value>
std::map<std::string, double> perProcess(pid_t root, Value value) {
  std::map<std::string, double> from;
  std::vector<pid_t> all = support::descendants(root);
  all.push_back(root);
  for (pid_t p : all) {
    const std::string name = support::processName(p);
    if (!name.empty()) from[name] += double(value(p));
  }
  return from;
}

}  // namespace wivo::bench
