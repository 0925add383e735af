#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "services/scheme.h"
#include "tests/support/files.h"

namespace wivo::test {

namespace fs = std::filesystem;

using Headers = std::vector<std::pair<std::string, std::string>>;

// A package folder of the test's own with the interface folder ui/ inside: basis/ui/. What a test
// puts beside ui/ no request may reach.
class SchemeFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder_.path().empty());
    base = folder_.path();
    ui = base / "ui";
    fs::create_directories(ui);
  }

  static void file(const fs::path& path, std::string_view content) {
    support::writeFile(path, content);
  }

  std::optional<SchemeResponse> antwort(const std::string& url) {
    return schemeAntwort(url, ui.string());
  }

  // The one refusal: 404 with a plain-text type and no body.
  void expect404(const std::string& url) {
    SCOPED_TRACE(url);
    auto a = antwort(url);
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(a->status, 404);
    EXPECT_EQ(a->url, url);
    EXPECT_EQ(a->headers, (Headers{{"Content-Type", "text/plain"}}));
    EXPECT_EQ(a->body.size, 0u);
    EXPECT_EQ(a->stream, nullptr);
  }

  fs::path base;
  fs::path ui;

 private:
  support::TempFolder folder_{"wivo-scheme"};
};

}  // namespace wivo::test
