#pragma once

// Files and folders as tests use them: whole files read and written, and temporary folders that
// go away with everything in them.

#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace wivo::support {

namespace fs = std::filesystem;

// The bytes of a file; empty when it cannot be read.
std::string readFile(const fs::path& path);
// Writes a file anew with these bytes.
void writeFile(const fs::path& path, std::string_view content);
// The lines of a text, without their line ends.
std::vector<std::string> zeilenOf(std::string_view text);
// The names of what a folder holds; none when it cannot be read.
std::set<std::string> fileNames(const fs::path& folder);

// A fresh folder in the temporary folder, named after `prefix`; removed with all it holds when
// this goes, also when a test left folders in it read-only. `path()` is empty when no folder could
// be made.
class TempFolder {
 public:
  explicit TempFolder(std::string_view prefix = "wivo-test");
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const fs::path& path() const { return path_; }
  fs::path operator/(const fs::path& name) const { return path_ / name; }

 private:
  fs::path path_;
};

}  // namespace wivo::support
