#pragma once
// A site file: one JSON document that records every unit of a site, its
// identity and its settings, at one moment. It is written when the installer
// takes a snapshot or imports a plan, and read to compare a site with it or
// to restore settings from it. Files come from anywhere (a colleague, a mail,
// an old laptop): reading checks size, shape, version and every value before
// anything uses them, and refuses the whole file with one message otherwise.
//
// {"format": "velmora-site", "version": 1, "site": "Hotel", "taken": "2026-12-18T12:00:00+01:00",
//  "units": [{"name": ..., "mac": ..., "ip": ..., "type": "TX", "model": ..., "serial": ...,
//             "firmware": ..., "lldp_switch": ..., "lldp_port": ..., "answered": true,
//             "settings": {"hdcp": "on", ...}}]}
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app/site_settings.hpp"

namespace velmora {

inline constexpr int site_file_version = 1;
inline constexpr std::size_t site_max_units = 10'000;
// Far above 10,000 full entries; a larger file is refused before it is read.
inline constexpr std::uint64_t site_max_bytes = 16u << 20;

struct SiteUnit {
  std::string name;
  std::string mac;  // upper case, colons
  std::string ip;
  std::string type;  // "TX", "RX" or empty
  std::string model;
  std::string serial;
  std::string firmware;
  std::string lldp_switch;
  std::string lldp_port;
  // False when the unit did not answer the reads of the snapshot: its entry
  // holds what the table knew.
  bool answered = true;
  std::map<SiteSetting, std::string> settings;

  bool operator==(const SiteUnit&) const = default;
};

struct SiteFile {
  std::string site;
  std::string taken;  // ISO 8601 with its offset
  std::vector<SiteUnit> units;

  bool operator==(const SiteFile&) const = default;
};

// A file that cannot be used; what() says why ("Line 1: ..." where it can).
class SiteFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A MAC address as entries hold it: upper case.
std::string canonical_mac(std::string mac);

// Why an entry cannot be used (no identity, a malformed MAC or address, an
// unknown type, a value the dialogs would refuse, a setting its type or
// model lacks), or empty when it can. Every reader of entries checks here.
std::optional<std::string> site_unit_problem(const SiteUnit& unit);

// The entry of a unit as its record stands (identity and every setting it
// has reported).
SiteUnit site_unit_from(const RUZEUnitData& unit, bool answered);

std::string site_file_json(const SiteFile& file);
// Throws SiteFileError.
SiteFile parse_site_file(std::string_view text);
// The bytes of a site file or a plan: a regular file only, at most
// site_max_bytes. Throws SiteFileError.
std::string read_site_text(const std::filesystem::path& path);
// read_site_text, then parse_site_file.
SiteFile read_site_file(const std::filesystem::path& path);
// Writes the whole file or nothing (the old file stays). Throws SiteFileError.
void write_site_file(const std::filesystem::path& path, const SiteFile& file);

}  // namespace velmora
