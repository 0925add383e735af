#include "corelink/line_cutter.h"

#include <simdjson.h>

#include <cstring>

namespace wivo {

void LineCutter::cut(const char* data, std::size_t end, std::vector<Span>& lines) {
  const std::size_t first = lines.size();
  const std::size_t firstByte = start_;
  std::size_t search = searched_;
  while (search < end) {
    const auto* lf = static_cast<const char*>(std::memchr(data + search, '\n', end - search));
    if (lf == nullptr) break;
    const auto at = static_cast<std::size_t>(lf - data);
    if (at > start_) lines.push_back({start_, at - start_});
    start_ = at + 1;
    search = start_;
  }
  searched_ = end;
  if (lines.size() == first) return;

  // A line feed is a whole character in UTF-8, so a run of lines is valid exactly when each of
  // them is. One pass over the run is far cheaper than one call per short line; only a run that
  // fails is checked line by line to find the lines to drop.
  if (simdjson::validate_utf8(data + firstByte, start_ - 1 - firstByte)) return;
  std::size_t kept = first;
  for (std::size_t i = first; i < lines.size(); ++i) {
    if (simdjson::validate_utf8(data + lines[i].start, lines[i].length)) lines[kept++] = lines[i];
  }
  lines.resize(kept);
}

}  // namespace wivo
