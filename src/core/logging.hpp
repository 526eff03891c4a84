#pragma once
// Log lines go to standard error as "HH:MM:SS LEVEL:logger: message".
// The threshold comes from LOG_LEVEL (an integer on the 10..50 scale, 50 when unset).
#include <sstream>
#include <string>
#include <string_view>

namespace velmora {

enum class LogLevel : int { debug = 10, info = 20, warning = 30, error = 40, critical = 50 };

// Reads LOG_LEVEL; called first thing by every program entry.
void configure_logging();
int log_threshold();
void set_log_threshold(int level);

class Logger {
 public:
  explicit Logger(std::string name) : name_(std::move(name)) {}
  void log(LogLevel level, std::string_view message) const;
  bool enabled(LogLevel level) const { return static_cast<int>(level) >= log_threshold(); }
  void debug(std::string_view m) const { log(LogLevel::debug, m); }
  void info(std::string_view m) const { log(LogLevel::info, m); }
  void warning(std::string_view m) const { log(LogLevel::warning, m); }
  void error(std::string_view m) const { log(LogLevel::error, m); }
  void critical(std::string_view m) const { log(LogLevel::critical, m); }
  const std::string& name() const { return name_; }

 private:
  std::string name_;
};

// Formats the pieces with iostreams: cat("a", 1, 'b') == "a1b".
template <class... T>
std::string cat(const T&... parts) {
  std::ostringstream out;
  (out << ... << parts);
  return out.str();
}

// One diagnostic line of a worker, whole, on standard error beside the log:
// standard output carries only results (a --json document stays clean).
void print_line(std::string_view line);

}  // namespace velmora
