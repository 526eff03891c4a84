/*
 * Runs one search for units from start to end and prints the result. parse() settles the whole
 * command line first; discover_command() then starts a core, picks the interfaces, queues the
 * search and waits for its stages in turn: listening time, queued scans, scanners, unit list. The
 * counts come from the search's tally and are read only after those waits. Units go to `out`,
 * progress and totals to `err`, so the output can be piped.
 */
#include "cli/discover_command.hpp"

#include <charconv>
#include <chrono>
#include <cmath>
#include <optional>
#include <thread>

#include "app/app_core.hpp"
#include "cli/config_commands.hpp"
#include "cli/unit_json_lines.hpp"
#include "cli/unit_output.hpp"
#include "cli/usage.hpp"
#include "discovery/address_range.hpp"

namespace velmora::cli {
namespace {
using namespace std::chrono_literals;

// The longest --listen: a day.
constexpr double longest_listen = 86400;

// The ends of the range are kept as typed beside the parsed range, because range_search() takes
// the texts and the messages quote them. A listen_seconds of 0 means no listening time.
struct DiscoverOptions {
  std::string interface_name;
  std::optional<std::string> address;
  std::optional<AddressRange> range;
  std::string range_start, range_end;
  double listen_seconds = 0;
  int rounds = 15;
  bool json = false;
  bool json_lines = false;
  bool yes = false;
};

// A plain decimal number of seconds, the whole text, 0 to a day.
double listen_seconds(const std::string& text) {
  // from_chars stops at the first character it cannot use, so `at != end` refuses "5s" and, with
  // the fixed format, "1e3". It does accept "nan", which would slip through both range
  // comparisons, hence isfinite().
  double value = 0;
  const char* end = text.data() + text.size();
  auto [at, ec] = std::from_chars(text.data(), end, value, std::chars_format::fixed);
  if (text.empty() || ec != std::errc() || at != end || !std::isfinite(value) || value < 0 || value > longest_listen)
    throw UsageError("--listen needs a number of seconds from 0 to 86400, not '" + text + "'");
  return value;
}

// How many rounds each probe listens: a whole number from 1 to 15.
int listen_rounds(const std::string& text) {
  // "3.5" stops at the point and is refused by `at != end`; a number too large for int is refused
  // through `ec`.
  int value = 0;
  const char* end = text.data() + text.size();
  auto [at, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || at != end || value < 1 || value > 15)
    throw UsageError("--rounds needs a whole number from 1 to 15, not '" + text + "'");
  return value;
}

DiscoverOptions parse(const std::vector<std::string>& args) {
  DiscoverOptions o;
  // Advances the caller's index, so the loop does not read the value as an option. --range calls
  // it twice to take two words.
  auto value = [&](std::size_t& i) -> const std::string& {
    if (i + 1 >= args.size()) throw UsageError(args[i] + " needs a value");
    return args[++i];
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--interface") o.interface_name = value(i);
    else if (a == "--address") {
      o.address = value(i);
      if (parse_address(*o.address) != AddressKind::v4)
        throw UsageError("--address needs an IPv4 address, not '" + *o.address + "'");
    } else if (a == "--range") {
      o.range_start = value(i);
      o.range_end = value(i);
      o.range = AddressRange::parse(o.range_start, o.range_end);
      if (!o.range || parse_address(o.range_start) != AddressKind::v4)
        throw UsageError("--range needs two IPv4 addresses, the end not below the start, not '" + o.range_start +
                         "' '" + o.range_end + "'");
    } else if (a == "--listen") o.listen_seconds = listen_seconds(value(i));
    else if (a == "--rounds") o.rounds = listen_rounds(value(i));
    else if (a == "--json") o.json = true;
    else if (a == "--jsonl") o.json_lines = true;
    else if (a == "--yes") o.yes = true;
    else throw UsageError("unknown option '" + a + "' for discover");
  }
  // Conflicts are checked after the loop, so the order of options does not matter: --yes may
  // follow the --range it confirms.
  if (o.address && o.range) throw UsageError("give --address or --range, not both");
  if (o.json && o.json_lines) throw UsageError("give --json or --jsonl, not both");
  if (o.range && o.range->needs_confirmation() && !o.yes)
    throw UsageError("the range " + o.range_start + " to " + o.range_end + " holds " +
                     std::to_string(o.range->size()) + " addresses, more than a /16; add --yes to search them all");
  return o;
}
}  // namespace

int discover_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  DiscoverOptions o = parse(args);
  AppOptions options;
  // The number of rounds goes in through the options, so it has to be set before the core is
  // constructed.
  options.scan_rounds = o.rounds;
  AppCore core(std::move(options));
  report_start(core, err);
  core.start();
  // The monitor's first report arrives through its "send_update" job.
  core.wait_interfaces_checked(10s);

  // Read only after the wait, since the monitor's report fills the list. If it is still empty, the
  // command ends with status 1, or with a usage error when --interface was given.
  InterfaceList interfaces = core.interface_list();
  if (!o.interface_name.empty()) {
    InterfaceList chosen;
    for (const auto& i : interfaces)
      if (i.description == o.interface_name) chosen.push_back(i);
    if (chosen.empty()) {
      std::string names;
      for (const auto& i : interfaces) names += " " + i.description;
      throw UsageError("no interface named '" + o.interface_name + "'; known:" + (names.empty() ? " none" : names));
    }
    interfaces = chosen;
  }
  if (interfaces.empty()) {
    err << "No network interface with an IPv4 address to search from.\n";
    return 1;
  }

  // Taken before anything is sent, so --listen counts from here and includes the time spent
  // queueing. If that time has already passed, sleep_until() returns at once.
  auto started = std::chrono::steady_clock::now();
  // A broadcast over several interfaces is one search; a search by address
  // begins its own.
  if (!o.address && !o.range) core.searches().begin_search();
  // A search by address or range goes out through the first interface only, a broadcast through
  // each one chosen. --interface therefore decides the way out when there are several.
  if (o.address) {
    if (!core.searches().single_search(interfaces.front(), *o.address)) {
      err << "Please check your IP Address as it appears invalid.\n";
      return 2;
    }
  } else if (o.range) {
    auto queued = core.searches().range_search(interfaces.front(), o.range_start, o.range_end);
    if (!queued) throw UsageError("the range " + o.range_start + " to " + o.range_end + " does not parse");
    err << *queued << " scans queued\n";
  } else {
    for (const auto& interface : interfaces) core.searches().broadcast_search(interface);
    for (const auto& interface : interfaces) err << "Broadcast search has been sent via: " << interface.description << '\n';
  }
  const SearchTallyPtr tally = core.searches().search_tally();
  // Ties announcements to this search's tally for the listening time; the call with nullptr
  // further down undoes it.
  if (o.listen_seconds > 0) core.searches().hear_announcements(tally);
  // Each unit this search finds goes out as it is merged, from the list
  // worker's thread.
  std::unique_ptr<JsonLinesPrinter> lines;
  if (o.json_lines) {
    lines = std::make_unique<JsonLinesPrinter>(out);
    // The callback holds a bare pointer to the printer that `lines` owns, so it must be removed
    // before `lines` goes away. Until then this thread writes only to `err`, leaving `out` to the
    // printer.
    tally->follow([printer = lines.get()](const UnitPtr& unit) { printer->print(unit); });
  }
  if (o.listen_seconds > 0) {
    if (!core.multicast_listen()) err << "Multicast listening is switched off in the settings.\n";
    std::this_thread::sleep_until(started + std::chrono::duration<double>(o.listen_seconds));
  }
  // The range job ends once its last address has a probe.
  while (!core.searches().wait_scans_done(1s)) {
  }
  // The order follows the units: scans feed the scanners, and the scanners feed the list.
  // Announcements are cut off before the list is waited for, so they do not keep adding to it. The
  // results of these two timed waits are not looked at; after a timeout the command goes on with
  // what has been found.
  core.searches().wait_scanners_idle(120s);
  core.searches().hear_announcements(nullptr);
  core.wait_list_idle(30s);
  const SearchTally::Counts counts = tally->counts();
  if (o.address || o.range) {
    SearchService::Figures figures = core.searches().figures();
    err << search_result_text(figures.probed, counts.found, counts.added) << '\n';
  }
  if (lines) {
    // Removed before printed() is read, so the callback is no longer in place when the total is
    // reported.
    tally->follow(nullptr);
    err << lines->printed() << " unit(s)\n";
  } else {
    // This prints the core's whole unit table, including units saved earlier, whereas --jsonl
    // gives only those of this search.
    print_units(core.units(), o.json, out);
  }
  int status = 0;
  // Dropped units make the status 1 but do not end the command here, so the core is still closed
  // and its save error still reported.
  if (counts.dropped > 0) {
    err << "velmora-cli: " << table_full_text(counts.dropped, core.unit_limit()) << '\n';
    status = 1;
  }
  core.close();
  // Asked after close(), so that trouble with a save made while closing is reported too.
  if (std::string error = core.save_error(); !error.empty()) {
    err << "velmora-cli: " << error << '\n';
    return 1;
  }
  return status;
}

}  // namespace velmora::cli
