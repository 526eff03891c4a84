#include "cli/unit_json_lines.hpp"

namespace velmora::cli {

std::string unit_json_line(const RUZEUnitData& unit) {
  // The stored form breaks lines only between its tokens (its strings escape
  // every control character), so the breaks and the indentation after them
  // can go.
  std::string text = unit.to_json();
  std::string line;
  line.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n') {
      line += text[i];
      continue;
    }
    while (i + 1 < text.size() && text[i + 1] == ' ') ++i;
  }
  return line;
}

void JsonLinesPrinter::print(const UnitPtr& unit) {
  std::string line = unit_json_line(unit->snapshot()) + '\n';
  std::lock_guard lock(mutex_);
  if (!printed_.insert(unit.get()).second) return;
  out_ << line << std::flush;
}

std::size_t JsonLinesPrinter::printed() const {
  std::lock_guard lock(mutex_);
  return printed_.size();
}

}  // namespace velmora::cli
