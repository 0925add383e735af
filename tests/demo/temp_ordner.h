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

  static void schreiben(const std::filesystem::path& pfad, const std::string& bytes) {
    support::dateiSchreiben(pfad, bytes);
  }
  static std::string lesen(const std::filesystem::path& pfad) { return support::dateiLesen(pfad); }
  // The names in a folder, hidden ones included.
  static std::vector<std::string> namen(const std::filesystem::path& ordner) {
    std::vector<std::string> alle;
    for (auto& eintrag : std::filesystem::directory_iterator(ordner)) {
      alle.push_back(eintrag.path().filename().string());
    }
    std::sort(alle.begin(), alle.end());
    return alle;
  }

 private:
  const support::TempFolder ordner_{"wivo-demo"};

 protected:
  const std::filesystem::path wurzel = ordner_.path();
};

}  // namespace wivo::demo
