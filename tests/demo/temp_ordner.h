#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace wivo::demo {

// A fresh folder per test, removed afterwards (also when a test left it read-only).
class TempOrdner : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string muster = (std::filesystem::path(::testing::TempDir()) / "demo-XXXXXX").string();
    ASSERT_NE(::mkdtemp(muster.data()), nullptr);
    wurzel = muster;
  }
  void TearDown() override {
    std::error_code egal;
    for (auto& eintrag : std::filesystem::recursive_directory_iterator(wurzel, egal)) {
      if (eintrag.is_directory()) ::chmod(eintrag.path().c_str(), 0755);
    }
    ::chmod(wurzel.c_str(), 0755);
    std::filesystem::remove_all(wurzel, egal);
  }

  static void schreiben(const std::filesystem::path& pfad, const std::string& bytes) {
    std::ofstream aus(pfad, std::ios::binary | std::ios::trunc);
    aus << bytes;
  }
  static std::string lesen(const std::filesystem::path& pfad) {
    std::ifstream ein(pfad, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(ein), {});
  }
  // The names in a folder, hidden ones included.
  static std::vector<std::string> namen(const std::filesystem::path& ordner) {
    std::vector<std::string> alle;
    for (auto& eintrag : std::filesystem::directory_iterator(ordner)) {
      alle.push_back(eintrag.path().filename().string());
    }
    std::sort(alle.begin(), alle.end());
    return alle;
  }

  std::filesystem::path wurzel;
};

}  // namespace wivo::demo
