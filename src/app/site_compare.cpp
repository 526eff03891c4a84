/*
 * Pairs the entries of a site file with the live units and reports how each pair differs.
 * compare_site runs a Matcher through fixed passes: the given mappings first, then MAC, serial,
 * name and IP. A pass takes only entries and units that are still free, so an earlier pairing
 * stands. drift_of then compares each pair, and whatever stayed unpaired is reported as missing or
 * not in the file. count_drifts sums up the result by kind.
 */
#include "app/site_compare.hpp"

#include <cctype>
#include <map>
#include <unordered_map>

namespace velmora {
namespace {

// Texts that occur once among the keys given, mapped to where.
template <class Key>
std::unordered_map<std::string, std::size_t> unique_index(std::size_t count, Key key) {
  std::unordered_map<std::string, std::size_t> index;
  std::unordered_map<std::string, int> seen;
  for (std::size_t i = 0; i < count; ++i) {
    std::string k = key(i);
    if (k.empty()) continue;
    // For the keys A, B, A the index first holds A at 0 and B at 1, then the second A removes the
    // first. The count in seen stays, so a third A cannot bring the key back.
    if (++seen[k] == 1) index[k] = i;
    else index.erase(k);
  }
  return index;
}

// Keeps the pairing in two mirrored tables, entry to unit and unit to entry, plus how each entry
// was matched. It holds references to the file and the units, so both must outlive it.
class Matcher {
 public:
  Matcher(const SiteFile& file, const std::vector<RUZEUnitData>& units)
      : file_(file), units_(units), unit_of_(file.units.size()), entry_of_(units.size()) {}

  bool entry_free(std::size_t e) const { return !unit_of_[e]; }
  bool unit_free(std::size_t u) const { return !entry_of_[u]; }
  // Does not check for an earlier partner. Callers test entry_free and unit_free first; otherwise
  // the old partner would still point here and the two tables would disagree.
  void pair(std::size_t e, std::size_t u, SiteMatch how) {
    unit_of_[e] = u;
    entry_of_[u] = e;
    how_[e] = how;
  }

  // One pass: entries still free take the unit whose key equals theirs.
  template <class EntryKey, class UnitKey>
  void by(SiteMatch how, EntryKey entry_key, UnitKey unit_key, bool unique_only) {
    // The indexes cover paired entries and units too, so uniqueness is judged over the whole file
    // and table. If two units are named "Hall" and one was already paired by MAC, the name still
    // occurs twice and pairs nobody.
    std::unordered_map<std::string, std::size_t> units;
    if (unique_only) {
      units = unique_index(units_.size(), [&](std::size_t u) { return unit_key(units_[u]); });
    } else {
      // emplace keeps the first unit for a repeated key, and later units with that key are passed
      // over.
      for (std::size_t u = 0; u < units_.size(); ++u)
        if (auto k = unit_key(units_[u]); !k.empty()) units.emplace(k, u);
    }
    auto entries = unique_only ? unique_index(file_.units.size(), [&](std::size_t e) { return entry_key(file_.units[e]); })
                               : std::unordered_map<std::string, std::size_t>{};
    for (std::size_t e = 0; e < file_.units.size(); ++e) {
      if (!entry_free(e)) continue;
      const std::string k = entry_key(file_.units[e]);
      // The entry's key must be unique in the file as well, or the first of two equal entries
      // would take the unit merely by its position.
      if (k.empty() || (unique_only && !entries.count(k))) continue;
      auto it = units.find(k);
      if (it != units.end() && unit_free(it->second)) pair(e, it->second, how);
    }
  }

  std::optional<std::size_t> unit_of(std::size_t e) const { return unit_of_[e]; }
  std::optional<std::size_t> entry_of(std::size_t u) const { return entry_of_[u]; }
  // Throws for an entry without a pair, so ask unit_of first, as compare_site does.
  SiteMatch how(std::size_t e) const { return how_.at(e); }

 private:
  const SiteFile& file_;
  const std::vector<RUZEUnitData>& units_;
  std::vector<std::optional<std::size_t>> unit_of_;
  std::vector<std::optional<std::size_t>> entry_of_;
  std::map<std::size_t, SiteMatch> how_;
};

// The first entry that the text names (MAC, serial or name).
std::optional<std::size_t> entry_named(const SiteFile& file, const std::string& text) {
  for (std::size_t e = 0; e < file.units.size(); ++e) {
    const SiteUnit& u = file.units[e];
    // The entry's MAC is compared as stored, against the canonical form of the text. The tests for
    // empty fields keep an empty text from naming an entry whose serial or name is blank. The
    // fields have no ranking across entries: an earlier entry's name wins over a later entry's
    // MAC.
    if ((!u.mac.empty() && u.mac == canonical_mac(text)) || (!u.serial.empty() && u.serial == text) ||
        (!u.name.empty() && u.name == text))
      return e;
  }
  return std::nullopt;
}

std::optional<std::size_t> unit_named(const std::vector<RUZEUnitData>& units, const std::string& text) {
  for (std::size_t u = 0; u < units.size(); ++u) {
    const RUZEUnitData& d = units[u];
    // Here the unit's own MAC is brought to canonical form too, and an IP address also names a
    // unit.
    if ((!d.mac_address.empty() && canonical_mac(d.mac_address) == canonical_mac(text)) ||
        (!d.ip_address.empty() && d.ip_address == text) || (!d.serial_number.empty() && d.serial_number == text) ||
        (!d.name.empty() && d.name == text))
      return u;
  }
  return std::nullopt;
}

SiteDrift drift_of(const SiteUnit& entry, const RUZEUnitData& unit) {
  SiteDrift drift;
  drift.model_differs = !entry.model.empty() && entry.model != unit.model;
  // A field left empty in the file expects nothing and cannot differ. The type is compared only
  // when the unit reports TX or RX, so another box type is no type difference.
  drift.type_differs = !entry.type.empty() && (unit.box_type == "TX" || unit.box_type == "RX") &&
                       entry.type != unit.box_type;
  if (!entry.firmware.empty()) {
    // The file expects a version and the unit gives none: that is incomparable, which counts as a
    // difference below. Identical texts skip the version comparison.
    if (unit.software_version.empty()) {
      drift.firmware = firmware::VersionStanding::incomparable;
    } else if (unit.software_version != entry.firmware) {
      drift.firmware = firmware::compare_versions(unit.software_version, entry.firmware).standing;
    }
  }
  for (const auto& [setting, value] : entry.settings) {
    auto now = read_site_setting(setting, unit);
    // A setting the unit does not report is an empty optional, so it is unequal to the file's
    // value and is listed as drift.
    if (now != value) drift.settings.push_back({setting, value, now});
  }
  const bool firmware_differs = drift.firmware != firmware::VersionStanding::equal;
  drift.kind = drift.model_differs || drift.type_differs || firmware_differs || !drift.settings.empty()
                   ? SiteDriftKind::differs
                   : SiteDriftKind::same;
  return drift;
}

}  // namespace

const char* site_match_name(SiteMatch match) {
  switch (match) {
    case SiteMatch::mapping: return "mapping";
    case SiteMatch::mac: return "mac";
    case SiteMatch::serial: return "serial";
    case SiteMatch::name: return "name";
    case SiteMatch::ip: return "ip";
  }
  return "";
}

const char* site_drift_name(SiteDriftKind kind) {
  switch (kind) {
    case SiteDriftKind::same: return "same";
    case SiteDriftKind::differs: return "differs";
    case SiteDriftKind::missing: return "missing";
    case SiteDriftKind::not_in_file: return "not in file";
  }
  return "";
}

SiteComparison compare_site(const SiteFile& file, const std::vector<RUZEUnitData>& units,
                            const std::vector<SiteMapping>& mappings) {
  SiteComparison out;
  Matcher matcher(file, units);
  for (const auto& m : mappings) {
    auto e = entry_named(file, m.from);
    auto u = unit_named(units, m.to);
    // The first test that fails gives the error, and that mapping pairs nothing. The other
    // mappings still count, and the entry remains open to the passes below.
    if (!e) out.mapping_errors.push_back("No unit entry of the site file is \"" + m.from + "\"");
    else if (!u) out.mapping_errors.push_back("No unit in the table is \"" + m.to + "\"");
    else if (!matcher.entry_free(*e)) out.mapping_errors.push_back("\"" + m.from + "\" is mapped twice");
    else if (!matcher.unit_free(*u)) out.mapping_errors.push_back("\"" + m.to + "\" is the target of two mappings");
    else matcher.pair(*e, *u, SiteMatch::mapping);
  }
  // The one pass that does not demand unique keys. Serial, name and IP pair only when the key
  // occurs once on each side.
  matcher.by(SiteMatch::mac, [](const SiteUnit& e) { return e.mac; },
             [](const RUZEUnitData& u) { return canonical_mac(u.mac_address); }, false);
  matcher.by(SiteMatch::serial, [](const SiteUnit& e) { return e.serial; },
             [](const RUZEUnitData& u) { return u.serial_number; }, true);
  matcher.by(SiteMatch::name, [](const SiteUnit& e) { return e.name; },
             [](const RUZEUnitData& u) { return u.name; }, true);
  // The address counts only for an entry with no MAC, serial or name. An entry whose serial found
  // no unit stays missing instead of taking whichever unit has its address now.
  matcher.by(SiteMatch::ip,
             [](const SiteUnit& e) { return e.mac.empty() && e.serial.empty() && e.name.empty() ? e.ip : std::string(); },
             [](const RUZEUnitData& u) { return u.ip_address; }, true);

  // Entries come first in file order, then the leftover units. With 3 entries, 4 units and 2 pairs
  // there are 5 drifts: 2 compared, 1 missing and 2 not in the file.
  for (std::size_t e = 0; e < file.units.size(); ++e) {
    SiteDrift drift;
    if (auto u = matcher.unit_of(e)) {
      drift = drift_of(file.units[e], units[*u]);
      // Set after drift_of, whose returned value replaces the whole drift and carries no unit or
      // match.
      drift.unit = *u;
      drift.matched_by = matcher.how(e);
    } else {
      drift.kind = SiteDriftKind::missing;
    }
    drift.entry = e;
    out.drifts.push_back(std::move(drift));
  }
  for (std::size_t u = 0; u < units.size(); ++u) {
    if (matcher.entry_of(u)) continue;
    SiteDrift drift;
    drift.kind = SiteDriftKind::not_in_file;
    drift.unit = u;
    out.drifts.push_back(std::move(drift));
  }
  return out;
}

SiteCounts count_drifts(const SiteComparison& comparison) {
  SiteCounts c;
  for (const auto& d : comparison.drifts) {
    switch (d.kind) {
      case SiteDriftKind::same: ++c.same; break;
      case SiteDriftKind::differs: ++c.differs; break;
      case SiteDriftKind::missing: ++c.missing; break;
      case SiteDriftKind::not_in_file: ++c.not_in_file; break;
    }
  }
  return c;
}

}  // namespace velmora
