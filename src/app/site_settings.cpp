/*
 * Keeps the table of settings and the rules that go with it: finding a row, checking a proposed
 * value, telling whether a type or model has a setting, and reading a unit's value. Reading asks
 * site_setting_lacking first, then turns the unit's own words into the canonical texts. An empty
 * optional means "no objection" from the two checks but "not known" from the reader. The table is
 * constant and nothing else is stored, so calls may come in any order.
 */
#include "app/site_settings.hpp"

#include <array>

#include "core/port_number.hpp"
#include "unit/aes67_check.hpp"

namespace velmora {
namespace {

// The row order is the order of files and reports. Raise the size along with the rows: too many
// rows do not compile, but too few leave a blank row with an empty key and the id of hdcp.
constexpr std::array<SiteSettingInfo, 9> table{{
    {SiteSetting::hdcp, "hdcp", "HDCP"},
    {SiteSetting::transmitter, "transmitter", "Transmitter"},
    {SiteSetting::interleave, "interleave", "Interleave"},
    {SiteSetting::aes67, "aes67", "AES67"},
    {SiteSetting::aes67_address, "aes67_address", "AES67 address"},
    {SiteSetting::aes67_port, "aes67_port", "AES67 port"},
    {SiteSetting::aes67_channels, "aes67_channels", "AES67 channels"},
    {SiteSetting::netlinx, "netlinx", "NetLinx"},
    {SiteSetting::netlinx_master, "netlinx_master", "NetLinx master"},
}};

// Matches anywhere in the model and minds case: "R2600 Encoder" counts, "r2600" does not, and an
// empty model does not either.
bool is_r2600(std::string_view model) { return model.find("R2600") != std::string_view::npos; }

bool on_off(std::string_view v) { return v == "on" || v == "off"; }

// A master address as the NetLinx dialog takes it: empty, or letters,
// digits, dots and dashes (a dotted address is one of these).
bool master_address(std::string_view v) {
  // An empty text passes both this limit and the loop, which is how a setting of no master is
  // accepted. 253 characters still pass, 254 do not.
  if (v.size() > 253) return false;
  for (char c : v)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-'))
      return false;
  return true;
}

// A key that is absent gives nothing, while a key with an empty value gives an empty text.
std::optional<std::string> status_value(const RUZEUnitData& unit, std::string_view key) {
  if (const std::string* v = unit.get_status.find(key)) return *v;
  return std::nullopt;
}

// Words other than these four become "not known" instead of being passed on, because values are
// later compared as plain texts and "1" would differ from "on".
std::optional<std::string> canonical_on_off(const std::optional<std::string>& v) {
  if (!v) return std::nullopt;
  if (*v == "on" || *v == "1") return "on";
  if (*v == "off" || *v == "0") return "off";
  return std::nullopt;
}

// "239.1.2.3:5004" as the unit reports its AES67 destination.
std::optional<std::string> aes67_part(const RUZEUnitData& unit, bool port) {
  const std::string& both = unit.aes67address;
  const auto colon = both.rfind(':');
  if (colon == std::string::npos) return std::nullopt;
  std::string part = port ? both.substr(colon + 1) : both.substr(0, colon);
  if (part.empty()) return std::nullopt;
  return part;
}

}  // namespace

// The span views the static table, so it stays valid for the whole run.
std::span<const SiteSettingInfo> site_settings() { return table; }

const SiteSettingInfo& site_setting_info(SiteSetting setting) {
  for (const auto& info : table)
    if (info.id == setting) return info;
  return table[0];  // every enumerator has a row; the settings test walks them
}

// Compares the key exactly: "aes67_port" is found, the label "AES67 port" is not.
std::optional<SiteSetting> site_setting_named(std::string_view key) {
  for (const auto& info : table)
    if (info.key == key) return info.id;
  return std::nullopt;
}

std::optional<std::string> site_value_problem(SiteSetting setting, std::string_view value) {
  const std::string label(site_setting_info(setting).label);
  const std::string shown(value);
  switch (setting) {
    case SiteSetting::hdcp:
      // Only the text is judged, as the unit type is not known here; "auto" therefore passes for
      // encoders and decoders alike.
      if (value == "auto" || on_off(value)) return std::nullopt;
      return label + " must be auto, on or off, not '" + shown + "'.";
    case SiteSetting::transmitter:
    case SiteSetting::interleave:
    case SiteSetting::aes67:
    case SiteSetting::netlinx:
      if (on_off(value)) return std::nullopt;
      return label + " must be on or off, not '" + shown + "'.";
    case SiteSetting::aes67_address:
      return aes67_address_problem(shown);
    case SiteSetting::aes67_port:
      // The parsed number is dropped; only whether parsing succeeded counts.
      if (parse_port(value)) return std::nullopt;
      return port_refusal("The AES67 port", value);
    case SiteSetting::aes67_channels:
      if (value == "2" || value == "8") return std::nullopt;
      return "The AES67 channels must be 2 or 8, not '" + shown + "'.";
    case SiteSetting::netlinx_master:
      if (master_address(value)) return std::nullopt;
      return "The NetLinx master must be an address or a host name of letters, digits, dots and dashes, not '" +
             shown + "'.";
  }
  return label + " is not a known setting.";
}

std::optional<std::string> site_setting_lacking(SiteSetting setting, std::string_view box_type,
                                                std::string_view model) {
  switch (setting) {
    case SiteSetting::hdcp:
      return std::nullopt;
    case SiteSetting::transmitter:
      // The type must be exactly "RX" to be refused, so an empty or unfamiliar type keeps the
      // setting.
      if (box_type == "RX") return std::string("Decoders have no transmitter setting");
      return std::nullopt;
    case SiteSetting::aes67_channels:
      if (box_type == "TX") return std::string("Encoders have no AES67 channels setting");
      return std::nullopt;
    case SiteSetting::interleave:
      if (is_r2600(model)) return std::string("R2600 models have no interleave setting");
      return std::nullopt;
    case SiteSetting::netlinx:
    case SiteSetting::netlinx_master:
      if (is_r2600(model)) return std::string("R2600 models have no NetLinx settings");
      return std::nullopt;
    case SiteSetting::aes67:
    case SiteSetting::aes67_address:
    case SiteSetting::aes67_port:
      return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::string> read_site_setting(SiteSetting setting, const RUZEUnitData& unit) {
  // Comes before the reply is looked at, so a field that a unit of this kind happens to report is
  // not taken for a setting it lacks.
  if (site_setting_lacking(setting, unit.box_type, unit.model)) return std::nullopt;
  switch (setting) {
    case SiteSetting::hdcp: {
      auto raw = status_value(unit, "FCPC");
      if (!raw) return std::nullopt;
      // Two of the unit's words fold into "on"; "off" and "auto" are canonical already, and other
      // words count as not known.
      if (*raw == "V1" || *raw == "on") return "on";
      if (*raw == "off" || *raw == "auto") return *raw;
      return std::nullopt;
    }
    case SiteSetting::transmitter:
      return canonical_on_off(status_value(unit, "TXENABLE"));
    case SiteSetting::interleave:
      return canonical_on_off(status_value(unit, "INTERLEAVE"));
    case SiteSetting::aes67:
      return canonical_on_off(status_value(unit, "AES67"));
    case SiteSetting::aes67_address:
      return aes67_part(unit, false);
    case SiteSetting::aes67_port:
      return aes67_part(unit, true);
    case SiteSetting::aes67_channels: {
      auto raw = status_value(unit, "AESCHANNELS");
      if (raw && (*raw == "2" || *raw == "8")) return raw;
      return std::nullopt;
    }
    case SiteSetting::netlinx:
      // These words are matched with their capital letter, unlike the status values above. Other
      // text, including an empty one, means the state is not known.
      if (unit.netlinx_enable == "True") return "on";
      if (unit.netlinx_enable == "False") return "off";
      return std::nullopt;
    case SiteSetting::netlinx_master:
      // Known only once the NetLinx page was read.
      if (unit.netlinx_enable != "True" && unit.netlinx_enable != "False") return std::nullopt;
      // May be empty, and is still returned as a value: the page was read and names no master.
      return unit.netlinx_ip;
  }
  return std::nullopt;
}

}  // namespace velmora
