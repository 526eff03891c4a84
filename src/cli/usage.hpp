#pragma once
#include <stdexcept>
#include <string>

namespace velmora::cli {

// A command line that cannot be run as given (exit code 2).
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A command that ran and failed, with the reason (exit code 1).
class CommandFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// velmora-cli --help, written from the command table.
std::string usage_text();

}  // namespace velmora::cli
