/*
 * Builds the list of commands that both run() and the help text in commands.cpp walk. Small
 * adapters fit handlers to the one signature CommandEntry::run asks for, leaving out what a
 * handler does not take. Two constant arrays hold the fixed entries, and command_table() joins
 * them, on first use, around the entries made from the unit action descriptors. The joined order
 * is the order of the help text. Since run() takes the first entry whose name matches, entries
 * that share a name must share a runner, or the later runner is not reached.
 */
#include "cli/command_table.hpp"

#include <iostream>
#include <iterator>

#include "cli/config_commands.hpp"
#include "cli/discover_command.hpp"
#include "cli/firmware_commands.hpp"
#include "cli/localplay_commands.hpp"
#include "cli/site_commands.hpp"
#include "cli/unit_commands.hpp"
#include "cli/web_commands.hpp"
#include "unit/unit_actions.hpp"

namespace velmora::cli {
namespace {

using Args = std::vector<std::string>;

int units(const std::string&, const Args& a, std::ostream& o, std::ostream& e, ExitSignals*) {
  return units_command(a, o, e);
}
// run() hands over output streams only, so standard input is bound here. It is where
// config_command reads a password that was left off the command line.
int config(const std::string&, const Args& a, std::ostream& o, std::ostream& e, ExitSignals*) {
  return config_command(a, std::cin, o, e);
}
int discover(const std::string&, const Args& a, std::ostream& o, std::ostream& e, ExitSignals*) {
  return discover_command(a, o, e);
}
// The form is still in `a`, because run() strips only the command word: `firmware resume --json`
// arrives as {"resume", "--json"}.
int firmware(const std::string&, const Args& a, std::ostream& o, std::ostream& e, ExitSignals*) {
  return firmware_command(a, o, e);
}
// Every unit action entry shares this runner and `a` no longer holds the command word, so the word
// has to be passed on to tell unit_command which action was asked for.
int unit(const std::string& n, const Args& a, std::ostream& o, std::ostream& e, ExitSignals*) {
  return unit_command(n, a, o, e);
}
// Two command words lead here, localplay and r2600-status, so this adapter passes the word on as
// well.
int localplay(const std::string& n, const Args& a, std::ostream& o, std::ostream& e, ExitSignals*) {
  return localplay_command(n, a, o, e);
}
int site(const std::string&, const Args& a, std::ostream& o, std::ostream& e, ExitSignals*) {
  return site_command(a, o, e);
}

// Entries hold bare pointers, so their texts must live as long as the program, as string literals
// do. Help lines are broken by hand: usage_text() indents after each '\n' but does not wrap. The
// config entries differ only in their texts; a new form needs its own entry to show in --help, and
// its handling in the shared runner.
constexpr CommandEntry before_unit_actions[] = {
    {"units", "units [--json]", "the saved unit table", units},
    {"config", "config show", "every setting (passwords as (set)/(empty))", config},
    {"config", "config get KEY", "one setting (passwords in plain text)", config},
    {"config", "config set KEY VALUE", "change one setting and save", config},
    {"config", "config set ruze_password|netlinx_password", "read the password from standard input", config},
    {"discover", "discover [--interface NAME] [--address IP | --range START END] [--listen SECONDS] [--rounds N] [--json | --jsonl] [--yes]",
     "search for units and print the table\n(--rounds: listen 1-15 rounds of a second after\neach probe, 15 by default; --jsonl: each unit\nfound as one JSON line the moment it is merged;\n--yes: a range larger than a /16)", discover},
};

// Then one entry per unit action, from its descriptor (unit/unit_actions.hpp).

constexpr CommandEntry after_unit_actions[] = {
    {"netlinx", "netlinx get IP... [--json]", "read the units' NetLinx settings", web_command},
    {"netlinx", "netlinx set IP... [--mode auto|listen|url] [--address A] [--port P] [--device N] [--username U] "
                "[--disable] [--json]",
     "write NetLinx settings (defaults as the dialog)", web_command},
    {"password", "password IP... [--json]",
     "change the units' web password (asks for the\ncurrent, new and confirmed password)", web_command},
    {"browser", "browser IP... [--print]",
     "open the units' web pages logged in; --print\nprints the addresses (and keeps the page files)", web_command},
    {"localplay", "localplay IP... FILE [--scale WxH] [--keep-aspect] [--json]",
     "put an image (.png, .jpg) on units for local play\n(scale 1280x720 unless given; R2600 units: 1920x1080)",
     localplay},
    {"r2600-status", "r2600-status IP [--json]", "the parameter set of an R2600 unit's web API", localplay},
    {"firmware", "firmware list [--folder DIR] [--json]", "the firmware library (default: the firmware folder)",
     firmware},
    {"firmware", "firmware compare UNIT_VERSION RELEASE_VERSION", "older, newer, equal or incomparable", firmware},
    {"firmware", "firmware check IP... | --all | --model TEXT [--json]",
     "read the units' versions and name the fitting and\nnewer releases of the firmware folder (--json: a\n\"verdict\" word and the \"release\" it is about)",
     firmware},
    {"firmware",
     "firmware send IP... | --all | --model TEXT [--release NAME]... [--listen ADDR] [--parallel N]\n"
     "    [--retry N] [--timeout MINUTES] [--stop-after-failures N] [--canary K] [--report FILE]\n"
     "    [--dry-run] [--skip-unreachable] [--skip-unfitting] [--json]",
     "upgrade the units (the newest fitting release per\nmodel unless --release names one); waits for each\nunit "
     "to come back with the sent version, tries\nfailed ones again, writes a report\n(--dry-run: print the plan, send nothing;\n"
     "--skip-unreachable, --skip-unfitting: go on\nwithout units that did not answer or that no\nrelease fits, "
     "listing them with the reason)",
     firmware},
    {"firmware", "firmware resume [--report FILE] [--json]",
     "go on with a firmware send that was cut short\n(units already complete are not sent again)", firmware},
    {"site", "site save FILE [IP... | --all | --model TEXT] [--site NAME]",
     "read the units (all of the table unless named) and\nwrite their identity and settings to a site file", site},
    {"site", "site diff FILE [--map OLD=NEW]... [--json]",
     "read every unit of the table and compare it with the\nsite file: same, differs (each setting: file ->\nunit), "
     "missing, not in file; exit 1 unless all same\n(--map: entry OLD is the unit NEW, a replacement)",
     site},
    {"site", "site apply FILE [--only SETTING,...] [--dry-run] [--map OLD=NEW]... [--json]",
     "send each unit only what differs from the file,\nthrough the unit actions, read it back and check\nit: "
     "per unit ok, refused or failed with the\nsettings that did not take (--dry-run: the plan,\nok / warning / error, "
     "nothing sent)",
     site},
    {"site", "site report FILE [--html OUT] [--csv OUT] [--json OUT] [--map OLD=NEW]...",
     "the comparison as a printable commissioning report", site},
    {"site", "site import PLAN.csv [--site NAME]",
     "a site file (JSON, on standard output) from a\nspreadsheet plan: a header row naming mac or serial,\nname, ip, "
     "type, model, firmware and any setting;\nevery bad cell is refused with its line and column",
     site},
};

}  // namespace

// The span points into a static vector, so it stays valid after the call and repeated calls cost
// nothing. The vector is filled once, even when threads make the first call together, and is
// const, so nothing moves its elements afterwards.
std::span<const CommandEntry> command_table() {
  static const std::vector<CommandEntry> table = [] {
    std::vector<CommandEntry> all(std::begin(before_unit_actions), std::end(before_unit_actions));
    // Only the pointers are copied, so the descriptors' texts have to outlive the table. An action
    // added to unit_action_table() becomes a command and a help entry without a change here.
    for (const UnitActionEntry& action : unit_action_table())
      all.push_back({action.cli.word, action.cli.usage, action.cli.help, unit});
    // Appended last to keep the help order: the fixed search and settings commands, the unit
    // actions, then this group.
    all.insert(all.end(), std::begin(after_unit_actions), std::end(after_unit_actions));
    return all;
  }();
  return table;
}

}  // namespace velmora::cli
