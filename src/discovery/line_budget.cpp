/*
 * Counts lines in windows of a second, each opened by the first line to arrive after the previous
 * one ran out. At 20 a second, 50 lines in one window print 20 and count 30.
 */
#include "discovery/line_budget.hpp"

#include <string>

#include "core/logging.hpp"

namespace velmora {

void LineBudget::print(std::string_view line, Clock::time_point now) {
  if (written_ == 0 || now - second_ >= std::chrono::seconds(1)) {
    flush();
    second_ = now;
    written_ = 0;
  }
  if (written_ >= per_second_) {
    ++left_out_;
    return;
  }
  ++written_;
  print_line(line);
}

void LineBudget::flush() {
  if (left_out_ == 0) return;
  print_line(std::to_string(left_out_) + " more lines like these were left out");
  left_out_ = 0;
}

}  // namespace velmora
