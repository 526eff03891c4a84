// Log lines: "HH:MM:SS LEVEL:logger: message" on standard error, filtered by
// the LOG_LEVEL threshold (critical only when unset).
#include <gtest/gtest.h>

#include <regex>

#include "core/logging.hpp"
#include "support/test_support.hpp"

namespace velmora {
namespace {
using testing::capture_stderr;
using testing::ScopedEnv;

// Checks what a log call writes to standard error and which levels get through. This helper logs
// one message per level under one logger, so a test can compare the whole output with the levels
// it expects. The threshold outlives a single test, so each test that changes it puts it back to
// critical only.
std::string log_all_levels() {
  return capture_stderr([] {
    Logger log("Datastore");
    log.debug("d");
    log.info("i");
    log.warning("w");
    log.error("e");
    log.critical("c");
  });
}

TEST(Logging, LineFormat) {
  set_log_threshold(10);
  std::string out = capture_stderr([] { Logger("APIActionsThread").error("Unable to connect: refused"); });
  set_log_threshold(50);
  EXPECT_TRUE(std::regex_match(out, std::regex(R"(([01]\d|2[0-3]):[0-5]\d:[0-5]\d ERROR:APIActionsThread: Unable to connect: refused\n)")))
      << out;
}

// Messages carry texts from units and files: each stays one line, and no
// control character reaches the terminal as it came.
TEST(Logging, OutsideTextIsWrittenOutOnOneLine) {
  set_log_threshold(10);
  const std::string hostile = "name\x1b]0;owned\x07\r\n00:00:00 CRITICAL:fake: \xc2\x9b" "2J";
  const std::string shown = "name\\x1b]0;owned\\x07\\r\\n00:00:00 CRITICAL:fake: \\u009b2J";
  std::string logged = capture_stderr([&] { Logger("Velmora").warning("Unit " + hostile); });
  std::string printed = capture_stderr([&] { print_line("RUZEUnit 10.0.0.1 replied: " + hostile); });
  set_log_threshold(50);
  // The anchor removes the real time stamp only; the 00:00:00 inside the message has to stay.
  EXPECT_EQ(std::regex_replace(logged, std::regex(R"(^\d\d:\d\d:\d\d )"), ""), "WARNING:Velmora: Unit " + shown + "\n");
  EXPECT_EQ(printed, "RUZEUnit 10.0.0.1 replied: " + shown + "\n");
}

TEST(Logging, ThresholdFromLogLevel) {
  const std::pair<std::optional<std::string>, std::vector<const char*>> cases[] = {
      {std::nullopt, {"CRITICAL"}},
      {"50", {"CRITICAL"}},
      {"40", {"ERROR", "CRITICAL"}},
      {"30", {"WARNING", "ERROR", "CRITICAL"}},
      {"10", {"DEBUG", "INFO", "WARNING", "ERROR", "CRITICAL"}},
      {"0", {"DEBUG", "INFO", "WARNING", "ERROR", "CRITICAL"}},
      {"60", {}},
  };
  for (const auto& [value, levels] : cases) {
    ScopedEnv env("LOG_LEVEL", value);
    configure_logging();
    std::string out = log_all_levels();
    std::string expected;
    for (const char* level : levels) {
      std::string letter(1, static_cast<char>(std::tolower(level[0])));
      expected += std::string(level) + ":Datastore: " + letter + "\n";
    }
    // Compare without the time stamps.
    EXPECT_EQ(std::regex_replace(out, std::regex(R"(\d\d:\d\d:\d\d )"), ""), expected) << value.value_or("unset");
  }
  // With the variable unset, configuring again brings back the critical-only threshold for later
  // tests.
  ScopedEnv env("LOG_LEVEL", std::nullopt);
  configure_logging();
}

}  // namespace
}  // namespace velmora
