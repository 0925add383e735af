/*
 * Reads and writes whole files, splits text into lines and manages a temporary folder whose
 * destructor makes its directories writable again before deleting them.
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
std::string dateiLesen(const fs::path& pfad) {
  std::string inhalt;
  const int fd = ::open(pfad.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return inhalt;
  char puffer[65536];
  // A read error ends the loop just as the end of the file does; what was read until then is
  // returned.
  for (ssize_t n; (n = ::read(fd, puffer, sizeof puffer)) > 0;) {
    inhalt.append(puffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return inhalt;
}

void dateiSchreiben(const fs::path& pfad, std::string_view inhalt) {
  std::ofstream out(pfad, std::ios::binary | std::ios::trunc);
  out << inhalt;
}

std::vector<std::string> zeilenVon(std::string_view text) {
  std::vector<std::string> zeilen;
  std::size_t anfang = 0;
  while (anfang < text.size()) {
    std::size_t ende = text.find('\n', anfang);
    if (ende == std::string_view::npos) ende = text.size();
    zeilen.emplace_back(text.substr(anfang, ende - anfang));
    // Steps over the newline, so "a\n\nb\n" gives "a", "" and "b", with no empty line after the
    // last newline.
    anfang = ende + 1;
  }
  return zeilen;
}

TempFolder::TempFolder(std::string_view praefix) {
  std::string vorlage = (fs::temp_directory_path() / (std::string(praefix) + "-XXXXXX")).string();
  // mkdtemp replaces the X's in place, so `vorlage` now holds the real name.
  if (::mkdtemp(vorlage.data()) != nullptr) pfad_ = vorlage;
}

TempFolder::~TempFolder() {
  if (pfad_.empty()) return;
  std::error_code egal;
  for (auto& eintrag : fs::recursive_directory_iterator(pfad_, egal)) {
    // is_directory follows links, and so does chmod: without the second test a link would change
    // the mode of a folder outside. The mode is set before the iterator descends, so an unreadable
    // folder can be entered.
    if (eintrag.is_directory(egal) && !eintrag.is_symlink(egal)) {
      ::chmod(eintrag.path().c_str(), 0755);
    }
  }
  ::chmod(pfad_.c_str(), 0755);
  fs::remove_all(pfad_, egal);
}

}  // namespace wivo::support
