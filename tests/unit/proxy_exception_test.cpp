/*
 * Feeds unset, empty and filled exemption lists to the function and compares the whole result, so
 * order and commas count too.
 */
#include "util/proxy_exception.h"

#include <gtest/gtest.h>

namespace wivo::test {
namespace {

TEST(ProxyException, LoopbackIsAddedToWhatTheUserExemptsAndNothingOfItIsLost) {
  const std::pair<std::optional<std::string_view>, std::string> cases[] = {
      {std::nullopt, "127.0.0.0/8,[::1]"},
      {"", "127.0.0.0/8,[::1]"},
      {"intern.example", "intern.example,127.0.0.0/8,[::1]"},
      {"a.example,.b.example,", "a.example,.b.example,127.0.0.0/8,[::1]"},
      {"*", "*,127.0.0.0/8,[::1]"},
  };
  for (const auto& [value, expected] : cases) {
    // An unset value prints as "(unset)", which tells its failure apart from the empty string's.
    EXPECT_EQ(withLoopbackWithoutProxy(value), expected) << value.value_or("(unset)");
  }
}

}  // namespace
}  // namespace wivo::test
