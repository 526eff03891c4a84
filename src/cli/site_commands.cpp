/*
 * Carries out the site subcommands: builds site files from a CSV plan or from live units, and
 * compares a file with the table's units to print, report or apply the differences. diff, report
 * and apply share one path, compare_with_site, which reads the file and then the units, and
 * returns both with their comparison. Drifts and plans refer to entries and units by index into
 * those vectors, so the vectors must keep their order until the output is done. apply leaves its
 * core open after the comparison because it still has settings to send; diff and report close it
 * at once.
 */
#include "cli/site_commands.hpp"

#include <chrono>
#include <fstream>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "app/app_core.hpp"
#include "app/site_apply.hpp"
#include "app/site_plan_csv.hpp"
#include "app/site_reads.hpp"
#include "app/site_report.hpp"
#include "cli/config_commands.hpp"
#include "cli/exit_codes.hpp"
#include "cli/interrupt.hpp"
#include "cli/table_selection.hpp"
#include "cli/usage.hpp"
#include "cli/web_commands.hpp"
#include "core/control_escape.hpp"
#include "core/file_system.hpp"
#include "core/local_date_time.hpp"
#include "core/utf8_path.hpp"

namespace velmora::cli {
namespace {

// site import PLAN.csv [--site NAME]: the plan as a site file on standard
// output, or nothing at all when any cell is refused.
int import_command(const std::vector<std::string>& args, std::ostream& out) {
  std::optional<std::string> plan;
  std::optional<std::string> site;
  for (std::size_t i = 0; i < args.size(); ++i) {
    // A trailing --site fails the bounds test and falls to the next branch, which reports the
    // missing name.
    if (args[i] == "--site" && i + 1 < args.size()) site = args[++i];
    else if (args[i] == "--site") throw UsageError("--site needs a name");
    else if (args[i].starts_with("--")) throw UsageError("unknown option '" + args[i] + "' for site import");
    else if (!plan) plan = args[i];
    else throw UsageError("site import takes one plan file");
  }
  if (!plan) throw UsageError("site import needs a plan file (CSV)");
  const auto path = path_from_utf8(*plan);
  // Without --site the plan's file name gives the site name: hall.csv becomes hall.
  if (!site) site = utf8_text(path.stem());
  try {
    const SiteFile file = import_site_plan(read_site_text(path), *site, zoned_iso_now());
    out << site_file_json(file);
  } catch (const SiteFileError& e) {
    throw CommandFailure(std::string("Unable to import the plan ") + *plan + ": " + e.what());
  }
  return 0;
}

std::string stem_of(const std::filesystem::path& path) { return utf8_text(path.stem()); }

SiteFile read_file_or_fail(const std::string& name) {
  try {
    return read_site_file(path_from_utf8(name));
  } catch (const SiteFileError& e) {
    throw CommandFailure("Unable to read the site file " + name + ": " + e.what());
  }
}

// Reads the units on the workers, with "Reading N units" and the count of
// those that did not answer on standard error. Ctrl-C cuts the reads.
SiteReads read_for_site(AppCore& core, const std::vector<UnitPtr>& units, std::ostream& err) {
  err << "Reading " << units.size() << (units.size() == 1 ? " unit\n" : " units\n") << std::flush;
  // The handler has to be in place before the reads start, since wait_unless_interrupted learns of
  // Ctrl-C only through it.
  watch_interrupt();
  core.start();
  // The reader leaves its waiting to this callback, which calls done_within in 100 ms slices;
  // false means that Ctrl-C came before the reads were done.
  SiteReads reads = read_units_for_site(core, units, [](const auto& done_within) {
    return wait_unless_interrupted(done_within);
  });
  if (!reads.interrupted) core.wait_list_idle(std::chrono::seconds(10));
  std::size_t silent = 0;
  // A bool adds 0 or 1, so the answers true, false, true make silent 1.
  for (bool answered : reads.answered) silent += !answered;
  if (silent)
    err << silent << (silent == 1 ? " unit did not answer" : " units did not answer")
        << " (kept with what the table knew)\n";
  return reads;
}

// site save FILE [IP...|--all|--model TEXT] [--site NAME]
int save_command(std::vector<std::string> args, std::ostream& out, std::ostream& err) {
  // The selection flags have to be out of args before the loop below, which refuses any option but
  // --site.
  const TableSelection selection = take_table_selection(args);
  std::optional<std::string> site;
  std::vector<std::string> rest;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--site" && i + 1 < args.size()) site = args[++i];
    else if (args[i] == "--site") throw UsageError("--site needs a name");
    else if (args[i].starts_with("--")) throw UsageError("unknown option '" + args[i] + "' for site save");
    else rest.push_back(args[i]);
  }
  if (rest.empty()) throw UsageError("site save needs a FILE");
  // The first positional is the file to write, and any others are unit addresses: out.json A B
  // saves two units.
  const std::string file = rest.front();
  const std::vector<std::string> ips(rest.begin() + 1, rest.end());
  if (!ips.empty() && selection.any()) throw UsageError("site save takes addresses or --all / --model, not both");
  for (const auto& ip : ips) check_web_address(ip);

  AppCore core;
  report_start(core, err);
  std::vector<UnitPtr> units;
  if (ips.empty()) {
    // With neither addresses nor a selection flag, the whole table is saved.
    units = selected_units(core, selection.any() ? selection : TableSelection{true, std::nullopt});
  } else {
    for (const auto& ip : ips) units.push_back(core.unit_for_address(ip));
  }
  if (units.empty()) {
    err << "The saved table holds no units (velmora-cli discover finds them)\n";
    return exit_code::failed;
  }
  const SiteReads reads = read_for_site(core, units, err);
  core.close();
  // A cut read would give an incomplete snapshot, so the command ends before the write and a file
  // already there stays as it was.
  if (reads.interrupted) {
    err << "Interrupted: the site file was not written\n";
    return exit_code::interrupted;
  }
  const SiteFile snapshot = site_snapshot(site.value_or(stem_of(path_from_utf8(file))), zoned_iso_now(), reads);
  try {
    write_site_file(path_from_utf8(file), snapshot);
  } catch (const SiteFileError& e) {
    throw CommandFailure("Unable to write the site file " + file + ": " + e.what());
  }
  std::size_t answered = 0;
  for (bool a : reads.answered) answered += a;
  out << "Saved " << snapshot.units.size() << " units to " << escape_controls(file) << " (" << answered
      << " answered)\n";
  // A silent unit does not stop the save but does change the exit code: with 4 answers from 5
  // units the file is written and the command returns failed.
  return answered == reads.answered.size() ? exit_code::ok : exit_code::failed;
}

// A site file and the units it was compared with. rows and live run in parallel: rows[i] is the
// table's unit whose data is live[i]. In the comparison, an entry index points into file.units and
// a unit index into live.
struct Compared {
  SiteFile file;
  std::vector<UnitPtr> rows;  // the table's rows of `live`
  std::vector<RUZEUnitData> live;
  SiteComparison comparison;
  std::string made;
};

// Reads every unit of the table and compares them with the file.
std::optional<Compared> compare_with_site(AppCore& core, const std::string& name,
                                          const std::vector<SiteMapping>& mappings, std::ostream& err) {
  Compared c;
  c.file = read_file_or_fail(name);
  report_start(core, err);
  // Taken once, because reads.answered is matched to this list by position.
  const std::vector<UnitPtr> units = core.units();
  const SiteReads reads = read_for_site(core, units, err);
  // An empty result stands for an interrupt alone, and the callers turn it into the interrupted
  // exit code; other failures leave as exceptions.
  if (reads.interrupted) return std::nullopt;
  c.live = answered_units(reads);
  // The same filter that live went through keeps the two lists in step: with answers true, false,
  // true, rows holds units 0 and 2, and so does live.
  for (std::size_t i = 0; i < units.size(); ++i)
    if (reads.answered[i]) c.rows.push_back(units[i]);
  c.comparison = compare_site(c.file, c.live, mappings);
  // A wrong mapping stops the command before anything is printed, written or sent. The errors are
  // joined with "; " so that one run shows them all.
  if (!c.comparison.mapping_errors.empty()) {
    std::string all;
    for (const auto& e : c.comparison.mapping_errors) all += (all.empty() ? "" : "; ") + e;
    throw CommandFailure(escape_controls(all));
  }
  c.made = zoned_iso_now();
  return c;
}

// Takes the --map pairs out of args and leaves the other arguments in their order. The commands
// call it before their own parsing, which would refuse --map as an unknown option.
std::vector<SiteMapping> take_mappings(std::vector<std::string>& args) {
  std::vector<SiteMapping> out;
  std::vector<std::string> rest;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] != "--map") {
      rest.push_back(args[i]);
      continue;
    }
    if (i + 1 >= args.size()) throw UsageError("--map needs OLD=NEW");
    const std::string& m = args[++i];
    const auto eq = m.find('=');
    // The split is at the first equals sign, so A=B=C maps A to B=C, while =B and A= are refused
    // for an empty side.
    if (eq == std::string::npos || eq == 0 || eq + 1 == m.size()) throw UsageError("--map needs OLD=NEW, not '" + m + "'");
    out.push_back({m.substr(0, eq), m.substr(eq + 1)});
  }
  args = rest;
  return out;
}

std::string counts_line(const SiteComparison& comparison) {
  const SiteCounts n = count_drifts(comparison);
  return std::to_string(n.same) + " same, " + std::to_string(n.differs) + " differ, " + std::to_string(n.missing) +
         " missing, " + std::to_string(n.not_in_file) + " not in file";
}

// site diff FILE [--json] [--map OLD=NEW]...
int diff_command(std::vector<std::string> args, std::ostream& out, std::ostream& err) {
  const std::vector<SiteMapping> mappings = take_mappings(args);
  bool json = false;
  std::optional<std::string> file;
  for (const auto& a : args) {
    if (a == "--json") json = true;
    else if (a.starts_with("--")) throw UsageError("unknown option '" + a + "' for site diff");
    else if (!file) file = a;
    else throw UsageError("site diff takes one site file");
  }
  if (!file) throw UsageError("site diff needs a site FILE");
  AppCore core;
  auto c = compare_with_site(core, *file, mappings, err);
  core.close();
  if (!c) return exit_code::interrupted;
  const SiteReport report{c->file, c->live, c->comparison, c->made};
  if (json) {
    out << site_report_jsonl(report);
  } else {
    for (const auto& d : c->comparison.drifts) {
      // A drift names a file entry, a unit or both. Without an entry the unit is not in the file;
      // without a unit the entry has no match. At least one must be set, as the next lines use e
      // when u is null.
      const SiteUnit* e = d.entry ? &c->file.units[*d.entry] : nullptr;
      const RUZEUnitData* u = d.unit ? &c->live[*d.unit] : nullptr;
      // A unit that was read is shown by address and name; an entry without one is shown by its
      // MAC, or by its serial number when the file has no MAC.
      std::string who = u ? u->ip_address + " " + u->name : (e->mac.empty() ? e->serial : e->mac) + " " + e->name;
      out << site_drift_name(d.kind) << ": " << escape_controls(who);
      // This line and the next use both e and u, so they rely on the differs flags being set only
      // for a matched pair.
      if (d.model_differs) out << "; model " << escape_controls(e->model) << " -> " << escape_controls(u->model);
      if (d.type_differs) out << "; type " << e->type << " -> " << escape_controls(u->box_type);
      // Firmware is mentioned only for a matched pair whose entry records a version; the unit's
      // version comes first and is described relative to the file's.
      if (e && u && !e->firmware.empty() && d.firmware != firmware::VersionStanding::equal)
        out << "; firmware " << escape_controls(u->software_version) << " ("
            << firmware::standing_name(d.firmware) << " than " << escape_controls(e->firmware) << ")";
      for (const auto& s : d.settings)
        out << "; " << site_setting_info(s.setting).key << " " << escape_controls(s.file_value) << " -> "
            << escape_controls(s.unit_value.value_or("(not reported)"));
      out << "\n";
    }
  }
  // The counts go to standard error, so standard output holds only the drifts and stays parseable
  // with --json.
  err << counts_line(c->comparison) << "\n";
  const SiteCounts n = count_drifts(c->comparison);
  // A difference of any kind gives the failed code, so a script can test for drift without reading
  // the output.
  return n.differs || n.missing || n.not_in_file ? exit_code::failed : exit_code::ok;
}

void write_output(const std::string& name, const std::string& text) {
  // replace_file returns 0 on success and otherwise a system error number, which becomes the
  // message text.
  if (int error = replace_file(write_target(path_from_utf8(name)), text, FileAccess::keep))
    throw CommandFailure("Unable to write " + name + ": " + os_error_text(error));
}

// site report FILE [--html OUT] [--csv OUT] [--json OUT] [--map OLD=NEW]...
int report_command(std::vector<std::string> args, std::ostream& out, std::ostream& err) {
  const std::vector<SiteMapping> mappings = take_mappings(args);
  std::optional<std::string> file, html, csv, json;
  for (std::size_t i = 0; i < args.size(); ++i) {
    // Advances the loop's own i, captured by reference, so that the file name is not parsed again
    // as a positional.
    auto value = [&](std::optional<std::string>& into) {
      if (i + 1 >= args.size()) throw UsageError(args[i] + " needs a file name");
      into = args[++i];
    };
    if (args[i] == "--html") value(html);
    else if (args[i] == "--csv") value(csv);
    else if (args[i] == "--json") value(json);
    else if (args[i].starts_with("--")) throw UsageError("unknown option '" + args[i] + "' for site report");
    else if (!file) file = args[i];
    else throw UsageError("site report takes one site file");
  }
  if (!file) throw UsageError("site report needs a site FILE");
  // Checked before the core is made, so a command with nowhere to write does not first read every
  // unit.
  if (!html && !csv && !json) throw UsageError("site report needs --html, --csv or --json OUT");
  AppCore core;
  auto c = compare_with_site(core, *file, mappings, err);
  core.close();
  if (!c) return exit_code::interrupted;
  const SiteReport report{c->file, c->live, c->comparison, c->made};
  if (html) write_output(*html, site_report_html(report));
  if (csv) write_output(*csv, site_report_csv(report));
  if (json) write_output(*json, site_report_jsonl(report));
  out << counts_line(c->comparison) << "\n";
  // Unlike diff, differences do not make this fail: writing the report is the whole task.
  return exit_code::ok;
}

// Lists changes from the unit's value to the file's, the direction of an apply. diff prints the
// reverse: with 5 in the file and 3 on the unit, diff shows 5 -> 3 and this shows 3 -> 5.
std::string changes_text(const std::vector<SettingDrift>& changes) {
  std::string out;
  for (const auto& c : changes)
    out += (out.empty() ? "" : ", ") + std::string(site_setting_info(c.setting).key) + " " +
           escape_controls(c.unit_value.value_or("(not reported)")) + " -> " + escape_controls(c.file_value);
  return out;
}

// Names a planned unit by its live address and name, or without a live unit by the first of MAC,
// serial number and IP that the file has.
std::string who_of(const Compared& c, const SiteApplyUnit& p) {
  const SiteUnit& e = c.file.units[p.entry];
  if (p.unit) return c.live[*p.unit].ip_address + " " + escape_controls(c.live[*p.unit].name);
  return escape_controls((e.mac.empty() ? (e.serial.empty() ? e.ip : e.serial) : e.mac) + " " + e.name);
}

// site apply FILE [--only SETTING,...] [--dry-run] [--map OLD=NEW]... [--json]
int apply_command(std::vector<std::string> args, std::ostream& out, std::ostream& err) {
  const std::vector<SiteMapping> mappings = take_mappings(args);
  bool dry_run = false, json = false;
  std::set<SiteSetting> only;
  std::optional<std::string> file;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--dry-run") dry_run = true;
    else if (args[i] == "--json") json = true;
    else if (args[i] == "--only" && i + 1 < args.size()) {
      try {
        only = parse_setting_list(args[++i]);
      } catch (const SiteFileError& e) {
        throw UsageError(std::string("--only: ") + e.what());
      }
    } else if (args[i] == "--only") throw UsageError("--only needs SETTING,...");
    else if (args[i].starts_with("--")) throw UsageError("unknown option '" + args[i] + "' for site apply");
    else if (!file) file = args[i];
    else throw UsageError("site apply takes one site file");
  }
  if (!file) throw UsageError("site apply needs a site FILE");
  AppCore core;
  // The core stays open after this call, since the plan is sent through it; each way out below
  // closes it.
  auto c = compare_with_site(core, *file, mappings, err);
  if (!c) {
    core.close();
    return exit_code::interrupted;
  }
  const std::vector<SiteApplyUnit> plan = plan_site_apply(c->file, c->live, c->comparison, only);

  // Prints one planned unit, as JSON or text, for the dry run and the real run alike. A null
  // outcome means nothing was tried and leaves the result part out; settings are the ones the unit
  // did not take.
  auto line = [&](const SiteApplyUnit& p, const char* outcome, const std::string& reason,
                  const std::vector<SettingDrift>& settings) {
    if (json) {
      nlohmann::ordered_json row;
      const SiteUnit& e = c->file.units[p.entry];
      row["name"] = p.unit ? c->live[*p.unit].name : e.name;
      row["mac"] = p.unit ? c->live[*p.unit].mac_address : e.mac;
      row["ip"] = p.unit ? c->live[*p.unit].ip_address : e.ip;
      row["level"] = site_level_name(p.level);
      row["notes"] = p.notes;
      nlohmann::ordered_json changes = nlohmann::ordered_json::array();
      for (const auto& s : p.changes)
        changes.push_back({{"setting", site_setting_info(s.setting).key},
                           {"from", s.unit_value ? nlohmann::ordered_json(*s.unit_value) : nullptr},
                           {"to", s.file_value}});
      row["changes"] = std::move(changes);
      if (outcome) {
        row["outcome"] = outcome;
        row["reason"] = reason;
        nlohmann::ordered_json failed = nlohmann::ordered_json::array();
        for (const auto& s : settings)
          failed.push_back({{"setting", site_setting_info(s.setting).key},
                            {"wanted", s.file_value},
                            {"unit", s.unit_value ? nlohmann::ordered_json(*s.unit_value) : nullptr}});
        row["not_taken"] = std::move(failed);
      }
      // Indent -1 keeps each object on one line. With the replace handler, bytes that are not
      // valid UTF-8 become the replacement character; the default handler would throw.
      out << row.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << "\n";
      return;
    }
    out << site_level_name(p.level) << ": " << who_of(*c, p);
    if (!p.changes.empty()) out << "; " << changes_text(p.changes);
    for (const auto& n : p.notes) out << "; " << escape_controls(n);
    if (outcome) {
      out << " => " << outcome;
      if (!reason.empty()) out << " (" << escape_controls(reason) << ")";
      if (!settings.empty()) out << ": " << changes_text(settings);
    }
    out << "\n";
  };

  if (dry_run) {
    core.close();
    std::size_t to_change = 0, errors = 0;
    for (const auto& p : plan) {
      line(p, nullptr, {}, {});
      // A unit at error level counts only as an error, even when it has changes listed.
      to_change += p.level != SiteLevel::error && !p.changes.empty();
      errors += p.level == SiteLevel::error;
    }
    err << "Dry run: " << to_change << " units would change, " << errors << " with errors; nothing was sent\n";
    // Pending changes alone still return ok; only units with errors make a dry run fail.
    return errors ? exit_code::failed : exit_code::ok;
  }

  // The rows go along because the plan holds only indexes, and sending needs the table's own
  // units. Ctrl-C is noticed through the same sliced wait as during the reads.
  const SiteApplyRun run = apply_site_plan(core, c->rows, c->file, plan, [](const auto& done_within) {
    return wait_unless_interrupted(done_within);
  });
  core.wait_list_idle(std::chrono::seconds(10));
  core.close();
  std::map<SiteApplyEnd, std::size_t> ends;
  for (const auto& r : run.results) {
    // operator[] starts a missing count at 0, so the summary below can name each ending even when
    // no unit had it.
    ++ends[r.end];
    // A result points back to its plan entry by index, so the results need not be in the plan's
    // order.
    line(plan[r.plan_index], site_apply_end_name(r.end), r.reason, r.not_taken);
  }
  err << ends[SiteApplyEnd::ok] << " ok, " << ends[SiteApplyEnd::refused] << " refused, "
      << ends[SiteApplyEnd::failed] << " failed, " << ends[SiteApplyEnd::not_sent] << " not sent, "
      << ends[SiteApplyEnd::nothing_to_do] << " already as the file\n";
  // An interrupt takes precedence over the unit results in the exit code, but the lines and counts
  // above are printed in either case.
  if (run.interrupted) return exit_code::interrupted;
  return ends[SiteApplyEnd::refused] || ends[SiteApplyEnd::failed] || ends[SiteApplyEnd::not_sent]
             ? exit_code::failed
             : exit_code::ok;
}

}  // namespace

// Runs the subcommand named by the first argument and hands it the remaining ones. import gets no
// error stream, as it contacts no units and reports its failures by throwing.
int site_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.empty()) throw UsageError("site needs save, diff, apply, report or import");
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  if (args[0] == "import") return import_command(rest, out);
  if (args[0] == "save") return save_command(rest, out, err);
  if (args[0] == "diff") return diff_command(rest, out, err);
  if (args[0] == "report") return report_command(rest, out, err);
  if (args[0] == "apply") return apply_command(rest, out, err);
  throw UsageError("unknown site command '" + args[0] + "'");
}

}  // namespace velmora::cli
