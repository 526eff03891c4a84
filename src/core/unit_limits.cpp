#include "core/unit_limits.hpp"

#include "core/json_text.hpp"
#include "core/unit_fields.hpp"

namespace velmora {
namespace {

bool too_long(const std::string& text) { return text.size() > max_unit_value_bytes; }

bool any_too_long(const TextMap& map) {
  for (const auto& [key, value] : map)
    if (too_long(key) || too_long(value)) return true;
  return false;
}

// Room for what the fill-in writes beyond the reply's own values: the unit
// kind and the model's name.
constexpr std::size_t fill_in_room = 128;

std::string value_error_text() {
  return "a value is longer than " + std::to_string(max_unit_value_bytes) + " bytes";
}

std::string record_error() {
  return "the unit's record would be larger than " + std::to_string(max_stored_unit_bytes / 1024) + " KB";
}

std::string map_error(const TextMap& map) {
  if (any_too_long(map)) return value_error_text();
  return {};
}

// `unit` with `take` applied to a copy, kept only when the reply's own
// values are within their limit and the filled-in record within its limit
// (what the record held before is not judged again). The copy is a few
// kilobytes; re-reads come at poll rates.
template <typename Take>
std::string take_checked(RUZEUnitData& unit, const TextMap& reply, Take&& take) {
  if (std::string error = map_error(reply); !error.empty()) return error;
  RUZEUnitData next = unit;
  take(next);
  std::string text;
  text.reserve(2048);
  next.append_json(text, true);
  if (text.size() > max_stored_unit_bytes) return record_error();
  unit = std::move(next);
  return {};
}

}  // namespace

std::string unit_size_error(const RUZEUnitData& unit) {
  for (const unit_fields::Field& f : unit_fields::fields)
    if (f.kind == unit_fields::Kind::text && too_long(unit.*f.text)) return value_error_text();
  if (any_too_long(unit.get_status) || any_too_long(unit.lldp)) return value_error_text();

  // The stored form as the configuration file holds it, plus each status
  // value once more: the fill-in copies a value into at most one field.
  std::string text;
  text.reserve(2048);
  unit.append_json(text, true);
  std::size_t stored = text.size() + fill_in_room;
  for (const auto& [key, value] : unit.get_status) {
    if (stored > max_stored_unit_bytes) break;
    text.clear();
    json_text::append_string(text, value, true);
    stored += text.size();
  }
  if (stored > max_stored_unit_bytes) return record_error();
  return {};
}

std::string take_status_reread(RUZEUnitData& unit, TextMap status) {
  return take_checked(unit, status, [&](RUZEUnitData& next) {
    next.get_status = std::move(status);
    next.get_status_populate();
  });
}

std::string take_lldp_report(RUZEUnitData& unit, TextMap lldp) {
  return take_checked(unit, lldp, [&](RUZEUnitData& next) {
    next.lldp = std::move(lldp);
    next.get_lldp_populate();
  });
}

}  // namespace velmora
