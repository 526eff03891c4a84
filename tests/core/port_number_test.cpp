// Port texts: only 1 to 65535 in plain digits pass; a stored bad value falls
// back to 50001 with a warning; diagnostic lines never reach standard output.
#include <gtest/gtest.h>

#include "core/logging.hpp"
#include "core/port_number.hpp"
#include "support/test_support.hpp"

namespace velmora {
namespace {
using testing::capture_stderr;
using testing::capture_stdout;

// Checks how a port text becomes a number: parse_port refuses what does not fit, while
// command_port_or_default gives 50001 instead and logs a warning that quotes the text. The last
// test checks that print_line writes to standard error and leaves standard output empty.
TEST(PortNumber, OnlyWholeNumbersFrom1To65535) {
  // Leading zeros are allowed in 0080, yet 000050001 is refused although its value is in range, so
  // the value alone does not decide.
  const std::pair<const char*, std::optional<std::uint16_t>> cases[] = {
      {"50001", 50001}, {"1", 1},          {"65535", 65535}, {"0", std::nullopt},   {"65536", std::nullopt},
      {"70000", std::nullopt}, {"50002abc", std::nullopt}, {"-1", std::nullopt}, {"+80", std::nullopt},
      {" 80", std::nullopt},   {"80 ", std::nullopt},      {"", std::nullopt},   {"abc", std::nullopt},
      {"0080", 80},            {"000050001", std::nullopt}, {"5004\rfactoryReset:1", std::nullopt},
  };
  for (const auto& [text, port] : cases) EXPECT_EQ(parse_port(text), port) << '"' << text << '"';
  EXPECT_EQ(port_refusal("The command port", "70000"), "The command port must be a number from 1 to 65535, not '70000'.");
}

TEST(PortNumber, StoredBadValueFallsBackTo50001WithAWarning) {
  // At 30 warnings are shown; at 50 the log checked below would be empty.
  set_log_threshold(30);
  for (const char* stored : {"70000", "50002abc", ""}) {
    std::uint16_t port = 0;
    std::string log = capture_stderr([&] { port = command_port_or_default(stored); });
    EXPECT_EQ(port, 50001) << stored;
    EXPECT_NE(log.find("WARNING"), std::string::npos) << stored;
    EXPECT_NE(log.find(std::string("'") + stored + "'"), std::string::npos) << log;
  }
  std::string quiet = capture_stderr([] { EXPECT_EQ(command_port_or_default("50002"), 50002); });
  EXPECT_EQ(quiet, "");
  set_log_threshold(50);
}

TEST(Logging, WorkerDiagnosticLinesGoToStandardErrorOnly) {
  std::string err;
  // One capture inside the other splits a single call's output into its two streams.
  std::string out = capture_stdout([&] { err = capture_stderr([] { print_line("Error parsing packet: \xff"); }); });
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "Error parsing packet: \xff\n");
}

}  // namespace
}  // namespace velmora
