/*
 * Runs one table of proxy exemption lists through the function and expects the loopback entries
 * appended after whatever the list held.
 */
#include "util/proxy_ausnahme.h"

#include <gtest/gtest.h>

namespace wivo::test {
namespace {

TEST(ProxyAusnahme, LoopbackIsAddedToWhatTheUserExemptsAndNothingOfItIsLost) {
  // A trailing comma serves as the separator, so "a.example,.b.example," gains no second one.
  const std::pair<std::optional<std::string_view>, std::string> faelle[] = {
      {std::nullopt, "127.0.0.0/8,[::1]"},
      {"", "127.0.0.0/8,[::1]"},
      {"intern.example", "intern.example,127.0.0.0/8,[::1]"},
      {"a.example,.b.example,", "a.example,.b.example,127.0.0.0/8,[::1]"},
      {"*", "*,127.0.0.0/8,[::1]"},
  };
  for (const auto& [wert, erwartet] : faelle) {
    EXPECT_EQ(mitLoopbackOhneProxy(wert), erwartet) << wert.value_or("(unset)");
  }
}

}  // namespace
}  // namespace wivo::test
