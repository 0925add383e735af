/*
 * Gives tests whole-file reads and writes, folder listings, line splitting and temporary folders
 * tied to an object's lifetime. A file that cannot be opened reads as empty, so callers cannot
 * tell it from an empty one.
 */
#include "tests/support/files.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

namespace wivo::support {

// Without a stream: a read that fails, as one of /proc/<pid>/... does once the process has ended,
// makes a stream's iterator throw.
std::string readFile(const fs::path& path) {
  std::string content;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return content;
  char buffer[65536];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
    content.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return content;
}

void writeFile(const fs::path& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

std::set<std::string> fileNames(const fs::path& folder) {
  std::set<std::string> names;
  std::error_code failure;
  for (auto& entry : fs::directory_iterator(folder, failure)) names.insert(entry.path().filename());
  return names;
}

std::vector<std::string> zeilenOf(std::string_view text) {
  std::vector<std::string> zeilen;
  std::size_t opening = 0;
  // A final line end adds no empty line: "a\n\nb\n" gives "a", "" and "b".
  while (opening < text.size()) {
    std::size_t endAt = text.find('\n', opening);
    if (endAt == std::string_view::npos) endAt = text.size();
    zeilen.emplace_back(text.substr(opening, endAt - opening));
    opening = endAt + 1;
  }
  return zeilen;
}

TempFolder::TempFolder(std::string_view prefix) {
  std::string vorlage = (fs::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
  // mkdtemp fills in the Xs in place, so the text is a real path only on success; otherwise path_
  // stays empty and the destructor removes nothing.
  if (::mkdtemp(vorlage.data()) != nullptr) path_ = vorlage;
}

TempFolder::~TempFolder() {
  if (path_.empty()) return;
  std::error_code any;
  for (auto& entry : fs::recursive_directory_iterator(path_, any)) {
    // is_directory and chmod both follow links, so links are left out lest a folder outside this
    // one change its mode.
    if (entry.is_directory(any) && !entry.is_symlink(any)) {
      ::chmod(entry.path().c_str(), 0755);
    }
  }
  ::chmod(path_.c_str(), 0755);
  fs::remove_all(path_, any);
}

}  // namespace wivo::support
