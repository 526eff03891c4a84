#include "core/logging.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

#include "core/control_escape.hpp"

namespace velmora {
namespace {
std::atomic<int> threshold{50};
std::mutex output_mutex;

const char* level_name(LogLevel level) {
  switch (level) {
    case LogLevel::debug: return "DEBUG";
    case LogLevel::info: return "INFO";
    case LogLevel::warning: return "WARNING";
    case LogLevel::error: return "ERROR";
    case LogLevel::critical: return "CRITICAL";
  }
  return "NOTSET";
}
}  // namespace

void configure_logging() {
  int level = 50;
  if (const char* text = std::getenv("LOG_LEVEL")) {
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    if (end != text && *end == '\0') level = static_cast<int>(value);
  }
  threshold = level;
}

int log_threshold() { return threshold.load(std::memory_order_relaxed); }
void set_log_threshold(int level) { threshold = level; }

// Every line is one line: control characters in a message (a unit's reply,
// a file name, an announcement's bytes) are written out by escape_controls,
// the one rule for outside text, so nothing a unit or a file sends can drive
// the terminal or forge a line of its own.
void Logger::log(LogLevel level, std::string_view message) const {
  if (!enabled(level)) return;
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char clock[16];
  std::strftime(clock, sizeof clock, "%H:%M:%S", &local);
  std::string line = cat(clock, ' ', level_name(level), ':', name_, ": ", escape_controls(message), '\n');
  std::lock_guard lock(output_mutex);
  std::fwrite(line.data(), 1, line.size(), stderr);
}

void print_line(std::string_view line) {
  std::string whole = escape_controls(line);
  whole += '\n';
  std::lock_guard lock(output_mutex);
  std::fwrite(whole.data(), 1, whole.size(), stderr);
}

}  // namespace velmora
