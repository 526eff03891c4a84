/*
 * Runs the commands that work through a unit's web side: reading or setting NetLinx values,
 * changing the password, and opening a unit's page in the browser. web_command picks the handler
 * by name. The NetLinx and password handlers gather units and pass a queueing function to
 * run_web_units, which starts the core, waits, reports and closes it. The browser handler does not
 * start the core; it prepares a target per address and looks after the temporary pages itself.
 */
#include "cli/web_commands.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <map>
#include <mutex>

#include "app/app_core.hpp"
#include "app/netlinx_set.hpp"
#include "app/password_change.hpp"
#include "cli/config_commands.hpp"
#include "cli/exit_codes.hpp"
#include "cli/interrupt.hpp"
#include "cli/unit_report.hpp"
#include "cli/secret_input.hpp"
#include "cli/system_browser.hpp"
#include "cli/usage.hpp"
#include "core/exit_signals.hpp"
#include "core/control_escape.hpp"
#include "core/unit_address_rule.hpp"
#include "web/browser_access.hpp"
#include "web/netlinx_check.hpp"
#include "web/netlinx_choice.hpp"
#include "web/unit_address.hpp"

namespace velmora::cli {
namespace {
using namespace std::chrono_literals;

struct Options {
  std::vector<std::string> ips;
  // Keyed by the option with its dashes; a missing key means the option was not given.
  std::map<std::string, std::string> values;  // --mode, --address, ...
  bool disable = false;
  bool print = false;
};

// Addresses and options may come in any order. `from` skips words the caller has already read,
// such as "get" in "netlinx get". An option in neither list is a usage error.
Options parse(const std::string& what, const std::vector<std::string>& args, std::size_t from,
              const std::vector<std::string>& valued, const std::vector<std::string>& flags) {
  Options o;
  for (std::size_t i = from; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.rfind("--", 0) == 0) {
      if (std::find(valued.begin(), valued.end(), a) != valued.end()) {
        if (i + 1 >= args.size()) throw UsageError(a + " needs a value");
        // The next word is taken as the value whatever it looks like, and a repeated option keeps
        // its last value.
        o.values[a] = args[++i];
      } else if (std::find(flags.begin(), flags.end(), a) != flags.end()) {
        if (a == "--disable") o.disable = true;
        if (a == "--print") o.print = true;
      } else {
        throw UsageError("unknown option '" + a + "' for " + what);
      }
      continue;
    }
    // Checked while parsing, so a bad address ends the command before any job is queued.
    check_web_address(a);
    o.ips.push_back(a);
  }
  if (o.ips.empty()) throw UsageError(what + " needs at least one unit address");
  return o;
}

}  // namespace

// Stricter than a format check: the address must also pass the rule for traffic that carries
// credentials.
void check_web_address(const std::string& arg) {
  if (!is_dotted_ipv4(arg)) throw UsageError("'" + arg + "' is not an IPv4 address");
  if (auto problem = unit_address_problem(arg, UnitTraffic::credentials)) throw UsageError(*problem);
}

int run_web_jobs(AppCore& core, std::vector<WebJob> jobs, std::ostream& out, std::ostream& err, bool json) {
  std::vector<UnitPtr> units;
  bool netlinx = false;
  for (const auto& j : jobs) {
    units.push_back(j.unit);
    // One NetLinx job is enough to have the values added to the report of each unit that ended ok.
    netlinx = netlinx || j.is<GetNetlinx>() || j.is<SetNetlinx>();
  }
  // The lambda refers to the local jobs, which works because run_web_units calls it before
  // returning.
  return run_web_units(
      core, units, [&] { for (const auto& j : jobs) core.queue_web(j); }, netlinx, out, err, json);
}

// The order matters: the status watch is in place before the core starts and jobs are queued, so
// early status changes are printed too. `queue` is called once, on the calling thread, after
// core.start().
int run_web_units(AppCore& core, const std::vector<UnitPtr>& units, const std::function<void()>& queue,
                  bool netlinx, std::ostream& out, std::ostream& err, bool json) {
  // Guards `last` and the printing inside the status callback.
  std::mutex out_mutex;
  std::map<const RUZEUnit*, std::string> last;
  auto printer = core.watch_status([&](const UnitPtr& u) {
    std::lock_guard lock(out_mutex);
    // Status changes of rows the command did not name are ignored.
    if (std::find(units.begin(), units.end(), u) == units.end()) return;
    std::string status = u->status();
    // A unit seen for the first time starts with an empty text, so an empty first status prints
    // nothing.
    auto& seen = last[u.get()];
    if (status == seen) return;
    seen = status;
    if (!json) out << u->ip_address() << ": " << escape_controls(status) << '\n' << std::flush;
  });
  watch_interrupt();
  core.start();
  queue();
  const bool finished = wait_unless_interrupted([&](auto slice) { return core.wait_web_done(slice); });
  if (finished) core.wait_list_idle(10s);
  // No status line may mix with the reports below, and the callback refers to locals of this
  // function.
  printer.disconnect();
  // Ctrl-C: the close cuts the transfers under way, and their jobs end
  // cancelled before the units are read.
  if (!finished) core.close();
  std::vector<UnitReport> reports;
  for (const auto& unit : units) {
    RUZEUnitData d = unit->snapshot();
    UnitReport r = report_of(d, d.outcome, d.status);
    if (netlinx && d.outcome == JobOutcome::ok)  // a failed read leaves the earlier values
      r.data["netlinx"] = {{"enable", d.netlinx_enable}, {"status", d.netlinx_status},
                           {"master_mode", d.master_mode}, {"ip", d.netlinx_ip},
                           {"port", d.netlinx_port},       {"device", d.netlinx_device},
                           {"system", d.netlinx_system}};
    reports.push_back(std::move(r));
  }
  // After an interrupt this is the second close, so close() must accept being called again.
  core.close();
  int code = exit_code::interrupted;
  if (finished) {
    code = exit_code_of(reports);
    if (json)
      for (const auto& r : reports) print_json_line(r, out);
  } else {
    // A job still queued never started: it is cancelled as well.
    mark_cancelled(reports);
    print_interrupted(reports, json, out);
  }
  if (std::string error = core.save_error(); !error.empty()) {
    err << "velmora-cli: " << error << '\n';
    // A failed save turns success into failure but leaves the interrupted code as it is.
    if (code == exit_code::ok) code = exit_code::failed;
  }
  return code;
}

namespace {

int run_jobs(AppCore& core, std::vector<WebJob> jobs, std::ostream& out, std::ostream& err, bool json) {
  return run_web_jobs(core, std::move(jobs), out, err, json);
}

int netlinx(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool json) {
  if (args.empty() || (args[0] != "get" && args[0] != "set")) throw UsageError("netlinx takes get or set");
  AppCore core;
  report_start(core, err);
  std::vector<WebJob> jobs;
  if (args[0] == "get") {
    Options o = parse("netlinx get", args, 1, {}, {});
    for (const auto& ip : o.ips) jobs.push_back(WebJob{core.find_or_add_unit(ip), GetNetlinx{}});
    return run_jobs(core, std::move(jobs), out, err, json);
  }
  Options o = parse("netlinx set", args, 1,
                    {"--mode", "--address", "--port", "--device", "--username"}, {"--disable"});
  if (o.values.count("--mode")) {
    const std::string& m = o.values["--mode"];
    if (m != "auto" && m != "listen" && m != "url") throw UsageError("--mode takes auto, listen or url");
  }
  {
    // The given values are checked before any row is made or setting kept;
    // the ones not given come from the dialog's proposal, checked again below.
    NetlinxDialogValues given;
    given.port = "1319";
    given.device = "0";
    // Pairs each flag with the field it fills; fields whose flag is missing keep their value.
    for (auto [flag, field] : {std::pair{"--address", &given.ipurl}, std::pair{"--port", &given.port},
                               std::pair{"--device", &given.device}, std::pair{"--username", &given.username}})
      if (auto at = o.values.find(flag); at != o.values.end()) *field = at->second;
    if (auto problem = netlinx_values_problem(given)) throw UsageError(*problem);
  }
  // Each unit gets what its dialog would show, changed by the options, and
  // what "Ok" keeps is kept in the same order.
  class FlagDecisions : public NetlinxDecisions {
   public:
    // Keeps a reference, so the Options must outlive this object; both are locals of the same
    // function.
    explicit FlagDecisions(const Options& o) : o_(o) {}
    Answer edit(const UnitPtr&, NetlinxDialogValues& v) override {
      // Set on each run: without --disable the unit is enabled, whatever the proposal said.
      v.enable = !o_.disable;
      // The mode was limited to auto, listen and url above, so the last branch can only mean url.
      if (auto m = value("--mode")) v.master_mode = *m == "auto" ? "Auto" : *m == "listen" ? "Listen" : "URL";
      if (auto a = value("--address")) v.ipurl = *a;
      if (auto p = value("--port")) v.port = *p;
      if (auto d = value("--device")) v.device = *d;
      if (auto u = value("--username")) v.username = *u;
      // Before anything is stored or sent.
      if (auto problem = netlinx_values_problem(v)) throw UsageError(*problem);
      return Answer::ok;
    }
    // Ends the command with the reason instead of going on with settings that were not kept.
    void not_stored(const UnitPtr&, const std::string& problem) override { throw CommandFailure(problem); }

   private:
    std::optional<std::string> value(const std::string& key) const {
      auto at = o_.values.find(key);
      if (at == o_.values.end()) return std::nullopt;
      return at->second;
    }
    const Options& o_;
  } decisions(o);
  std::vector<UnitPtr> units;
  for (const auto& ip : o.ips) units.push_back(core.find_or_add_unit(ip));
  // A failed save is told at the end, with the units' results.
  return run_web_units(core, units, [&] { set_netlinx(core, units, decisions); }, true, out, err, json);
}

// The secrets are read before the core is built, so a missing one ends the command with no unit
// row added.
int password(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool json) {
  Options o = parse("password", args, 0, {}, {});
  auto current = read_secret("Current password (empty: the stored one): ");
  auto fresh = read_secret("New password: ");
  auto confirm = read_secret("Confirm new password: ");
  // Tests whether a line was read at all; an empty current password passes, as it stands for the
  // stored one.
  if (!current || !fresh || !confirm) {
    err << "velmora-cli: password needs the current password, the new one and its confirmation\n";
    return exit_code::bad_arguments;
  }
  AppCore core;
  report_start(core, err);
  // The three lines read are the answer; an empty current one is the stored password.
  struct Lines : PasswordDecisions {
    PasswordChoice choice;
    // Always holds a value, so this command never answers as a cancelled dialog would.
    std::optional<PasswordChoice> choose() override { return choice; }
  } decisions;
  decisions.choice = {current->empty() ? core.prefs().get_ruze_password() : *current, *fresh, *confirm};
  std::vector<UnitPtr> units;
  for (const auto& ip : o.ips) units.push_back(core.find_or_add_unit(ip));
  // Checked before run_web_units, so a refused choice starts no core and queues no job.
  if (auto refusal = password_refusal(decisions.choice)) {
    err << "velmora-cli: " << *refusal << "; nothing was changed\n";
    return exit_code::failed;
  }
  return run_web_units(core, units, [&] { change_password(core, units, decisions); }, false, out, err, json);
}

int browser(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, ExitSignals* exit_signals) {
  Options o = parse("browser", args, 0, {}, {"--print"});
  AppCore core;
  report_start(core, err);
  // Every page this command opens is known from before it is written, so an
  // end by a signal at any moment removes it (--print keeps its pages).
  std::mutex pages_mutex;
  std::vector<std::filesystem::path> pages;
  // Passed to prepare_browser_target, which asks it where a page goes. The path is recorded before
  // it is returned, so the exit handler knows it before the caller can write there.
  PagePlace place = [&](const std::string& name) {
    std::filesystem::path path = core.temporary_file(name);
    std::lock_guard lock(pages_mutex);
    if (!o.print) pages.push_back(path);
    return path;
  };
  // Declared after the mutex and the list its handler uses, so it is destroyed before them.
  ExitSignals::Registration pages_go;
  if (exit_signals)
    pages_go = exit_signals->on_exit([&] {
      std::lock_guard lock(pages_mutex);
      // With an error code, remove does not throw for a page that cannot be deleted, and the loop
      // goes on to the next.
      std::error_code ec;
      for (const auto& page : pages) std::filesystem::remove(page, ec);
    });
  Preferences prefs = core.prefs();
  std::string user = prefs.ruze_username;
  std::string pass = prefs.get_ruze_password();
  SystemBrowser system;
  int code = 0;
  for (const auto& ip : o.ips) {
    // The try sits inside the loop: a unit that fails is reported and sets the code to 1, and the
    // remaining addresses still get their turn.
    try {
      BrowserTarget t = prepare_browser_target(core.find_or_add_unit(ip)->snapshot(), user, pass, place);
      // Only the address is written: no browser starts and no removal is scheduled.
      if (o.print) {
        out << t.url << '\n';
        continue;
      }
      if (!system.open(t.url)) {
        // Nothing will read the page: it goes now, and nothing waits for it.
        std::error_code ec;
        if (t.page) std::filesystem::remove(*t.page, ec);
        err << "velmora-cli: " << ip << ": no browser could be started (xdg-open)\n";
        code = 1;
      } else {
        // Removal is left to the core's page files, since the browser may still be reading when
        // open() returns.
        if (t.page) core.page_files().schedule(*t.page);
        out << ip << ": opened\n" << std::flush;
      }
    } catch (const std::exception& e) {
      err << "velmora-cli: " << ip << ": " << e.what() << '\n';
      code = 1;
    }
  }
  // The pages hold the password: they go once the browser has had time to
  // read them, and the command stays until then.
  if (!o.print && core.page_files().pending() > 0) {
    err << "velmora-cli: waiting for the browser to load the pages before removing them\n";
    core.page_files().wait_empty(std::chrono::minutes(2));
  }
  return code;
}

}  // namespace

// Must list the same names as web_command, which treats any name it does not recognise as
// "browser".
bool is_web_command(const std::string& name) {
  return name == "netlinx" || name == "password" || name == "browser";
}

int web_command(const std::string& name, const std::vector<std::string>& given, std::ostream& out,
                std::ostream& err, ExitSignals* exit_signals) {
  std::vector<std::string> args = given;
  // For "browser" the flag stays in the arguments, where parse rejects it as an unknown option.
  const bool json = name != "browser" && take_json_flag(args);
  if (name == "netlinx") return netlinx(args, out, err, json);
  if (name == "password") return password(args, out, err, json);
  return browser(args, out, err, exit_signals);
}

}  // namespace velmora::cli
