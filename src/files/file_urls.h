#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wivo {

// The file URLs among a list of URLs, read by the rule of `uri::filePath`, in their order. The core
// reads UTF-8 only, so a path that is not UTF-8 cannot be handed on: it is set apart in
// `unreadable` and the rest still counts.
struct FilePfade {
  std::vector<std::string> pfade;
  std::vector<std::string> unreadable;
  bool noFiles() const { return pfade.empty() && unreadable.empty(); }
};
FilePfade filePfade(const std::vector<std::string>& urls, std::string_view host = {});

bool isUtf8(std::string_view text);

}  // namespace wivo
