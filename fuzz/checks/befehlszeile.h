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
#include "shell/befehlszeile.h"

namespace wivo::fuzz {

inline void befehlszeilePruefen(std::string_view eingabe) {
  std::vector<std::string> argumente;
  if (!eingabe.empty()) {
    for (auto teil : teilen(eingabe, '\0')) argumente.emplace_back(teil);
    if (eingabe.back() == '\0') argumente.pop_back();
  }
  std::vector<char*> argv;
  for (auto& a : argumente) argv.push_back(a.data());
  argv.push_back(nullptr);
  const Befehlszeile b = befehlszeileLesen(int(argumente.size()), argv.data());

  bool automation = false;
  bool ohneSandkasten = false;
  bool nurDateien = false;
  std::vector<std::string> rest;
  for (std::size_t i = 0; i < argumente.size(); ++i) {
    const std::string& a = argumente[i];
    if (i > 0 && !nurDateien) {
      if (a == "--") nurDateien = true;
      if (a == "--automation") {
        automation = true;
        continue;
      }
      if (a == "--no-sandbox") {
        ohneSandkasten = true;
        continue;
      }
    }
    rest.push_back(a);
  }
  if (b.automation != automation) verletzt("--automation misread in " + zeige(eingabe));
  if (b.ohneSandkasten != ohneSandkasten) verletzt("--no-sandbox misread in " + zeige(eingabe));
  if (b.rest.empty() || b.rest.back() != nullptr) verletzt("the rest does not end in null");
  if (b.rest.size() != rest.size() + 1) verletzt("the rest has other arguments: " + zeige(eingabe));
  for (std::size_t i = 0; i + 1 < b.rest.size() && i < rest.size(); ++i) {
    if (!b.rest[i] || rest[i] != b.rest[i]) verletzt("argument " + std::to_string(i) + " changed");
  }
}

}  // namespace wivo::fuzz
