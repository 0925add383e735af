#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wivo {

// The absolute, percent-decoded path of a local file URL ("file:///tmp/a%20b.txt" gives
// "/tmp/a b.txt"; "file://localhost/...", "file:/..." and a host part naming `rechner`, this
// machine, count too). A trailing "/" is dropped, so a folder has one path however it was written.
// Nothing for any other URL, for a file URL on another host, and for one whose escapes are
// malformed or hide a NUL byte. The path is bytes as the file system has them: it need not be
// UTF-8.
std::optional<std::string> dateiPfad(std::string_view url, std::string_view rechner = {});

// The file URLs among a list of URLs, read by the rule of `dateiPfad`, in their order. The core
// reads UTF-8 only, so a path that is not UTF-8 cannot be handed on: it is set apart in
// `unlesbar` and the rest still counts.
struct DateiPfade {
  std::vector<std::string> pfade;
  std::vector<std::string> unlesbar;
  bool keineDateien() const { return pfade.empty() && unlesbar.empty(); }
};
DateiPfade dateiPfade(const std::vector<std::string>& urls, std::string_view rechner = {});

bool istUtf8(std::string_view text);

// A path for a message to a person: bytes that are not UTF-8 are shown as \xNN.
std::string lesbarerPfad(std::string_view pfad);

}  // namespace wivo
