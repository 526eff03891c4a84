// A stored unit is read back from a file anyone may have edited: any text
// either gives a unit or is refused with an error, and a unit that was read
// is written and read again unchanged. The one-pass reader of a unit's
// escaped text either gives up or gives exactly what the long way gives,
// whether the input is taken as the unit's text or as its escaped form.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/escaped_unit_reader.hpp"
#include "core/json_text.hpp"
#include "core/ruze_unit.hpp"
#include "core/status_reply.hpp"
#include "core/unit_list_scan.hpp"

namespace {
using namespace velmora;

std::optional<RUZEUnitData> long_way(std::string_view text) {
  try {
    return RUZEUnitData::from_json(text);
  } catch (const std::runtime_error&) {
    return std::nullopt;
  }
}

// Whatever the one-pass reader takes, the long way takes alike. A time it
// cannot read is "now" on both sides, taken a moment apart.
void check_quick(std::string_view escaped, const std::optional<RUZEUnitData>& expected) {
  RUZEUnitData quick;
  if (!read_escaped_unit(escaped, quick)) return;
  if (!expected) std::abort();
  quick.arrival_time = expected->arrival_time;
  if (!(quick == *expected)) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::optional<RUZEUnitData> unit = long_way(text);
  if (unit) {
    std::string stored = unit->to_json();
    RUZEUnitData again = RUZEUnitData::from_json(stored);
    if (!(again == *unit)) std::abort();
    if (again.to_json() != stored) std::abort();
  }
  if (!valid_utf8(text)) return 0;
  std::string escaped;
  json_text::append_string(escaped, text);
  check_quick(std::string_view(escaped).substr(1, escaped.size() - 2), unit);
  // The input as the escaped form itself.
  std::string decoded;
  std::optional<RUZEUnitData> from_decoded;
  if (unit_list_scan::unescape(text, decoded) && valid_utf8(decoded)) from_decoded = long_way(decoded);
  check_quick(text, from_decoded);
  return 0;
}
