#pragma once
// Diagnostic lines about what senders put on the network, at most a fixed
// number a second: a flood of bad datagrams must not become a flood of log
// lines. The lines left out are counted and said in one line when the next
// second's first line is written (or when the budget's owner ends).
#include <chrono>
#include <cstddef>
#include <string_view>

namespace velmora {

class LineBudget {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::size_t default_per_second = 20;

  explicit LineBudget(std::size_t per_second = default_per_second) : per_second_(per_second) {}
  ~LineBudget() { flush(); }
  LineBudget(const LineBudget&) = delete;
  LineBudget& operator=(const LineBudget&) = delete;

  // Writes the line (print_line) when this second's budget allows it.
  void print(std::string_view line, Clock::time_point now);
  // Says how many lines were left out, if any.
  void flush();
  std::size_t left_out() const { return left_out_; }

 private:
  std::size_t per_second_;
  Clock::time_point second_{};
  std::size_t written_ = 0;
  std::size_t left_out_ = 0;
};

}  // namespace velmora
