// A stored unit is read back from a file anyone may have edited: any text
// either gives a unit or is refused with an error, and a unit that was read
// is written and read again unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include "core/ruze_unit.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmora;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  RUZEUnitData unit;
  try {
    unit = RUZEUnitData::from_json(text);
  } catch (const std::runtime_error&) {
    return 0;
  }
  std::string stored = unit.to_json();
  RUZEUnitData again = RUZEUnitData::from_json(stored);
  if (!(again == unit)) std::abort();
  if (again.to_json() != stored) std::abort();
  return 0;
}
