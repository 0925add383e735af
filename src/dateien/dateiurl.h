#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wivo {

// The file URLs among a list of URLs, read by the rule of `uri::filePath`, in their order. The core
// reads UTF-8 only, so a path that is not UTF-8 cannot be handed on: it is set apart in
// `unlesbar` and the rest still counts.
struct DateiPfade {
  std::vector<std::string> pfade;
  std::vector<std::string> unlesbar;
  bool keineDateien() const { return pfade.empty() && unlesbar.empty(); }
};
DateiPfade dateiPfade(const std::vector<std::string>& urls, std::string_view rechner = {});

bool istUtf8(std::string_view text);

}  // namespace wivo
