#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/files.h"

namespace wivo::demo {

// A fresh folder per test, removed afterwards (also when a test left it read-only).
class TempOrdner : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(wurzel.empty()); }

  static void schreiben(const std::filesystem::path& path, const std::string& bytes) {
    support::writeFile(path, bytes);
  }
  static std::string readIn(const std::filesystem::path& path) { return support::readFile(path); }
  // The names in a folder, hidden ones included.
  static std::vector<std::string> names(const std::filesystem::path& folder) {
    std::vector<std::string> all;
    for (auto& eintrag : std::filesystem::directory_iterator(folder)) {
      all.push_back(eintrag.path().filename().string());
    }
    std::sort(all.begin(), all.end());
    return all;
  }

 private:
  const support::TempFolder folder_{"wivo-demo"};

 protected:
  const std::filesystem::path wurzel = folder_.path();
};

}  // namespace wivo::demo
