/*
 * Reads one environment value and, when it is a whole number in range, writes it over four pause
 * options; otherwise the options come back unchanged.
 */
#include "app/lab_pauses.hpp"

#include <charconv>
#include <cstdlib>

#include "core/logging.hpp"

namespace velmora {
namespace {
const Logger pauses_log("Velmora");
}  // namespace

std::optional<std::chrono::milliseconds> lab_pause(std::string_view text) {
  int ms = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), ms);
  // from_chars stops at the first character that is not part of the number, so the test on `end`
  // refuses "50ms", while "5" fails the range.
  if (error != std::errc() || end != text.data() + text.size() || ms < 10 || ms > 1000) return std::nullopt;
  return std::chrono::milliseconds(ms);
}

AppOptions with_lab_pauses(AppOptions options) {
  const char* text = std::getenv("VELMORA_PAUSE_MS");
  if (!text || !*text) return options;
  auto pause = lab_pause(text);
  if (!pause) {
    pauses_log.warning(std::string("VELMORA_PAUSE_MS is not a number of milliseconds from 10 to 1000; ignored: ") + text);
    return options;
  }
  options.delivery.pause = *pause;
  options.monitor_pause = *pause;
  options.web_timeouts.poll_interval = *pause;
  options.web_timeouts.localplay_poll_interval = *pause;
  return options;
}

}  // namespace velmora
