#include "cli/web_commands.hpp"

#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>

#include "app/app_core.hpp"
#include "cli/config_commands.hpp"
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
  std::map<std::string, std::string> values;  // --mode, --address, ...
  bool disable = false;
  bool print = false;
};

Options parse(const std::string& what, const std::vector<std::string>& args, std::size_t from,
              const std::vector<std::string>& valued, const std::vector<std::string>& flags) {
  Options o;
  for (std::size_t i = from; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.rfind("--", 0) == 0) {
      if (std::find(valued.begin(), valued.end(), a) != valued.end()) {
        if (i + 1 >= args.size()) throw UsageError(a + " needs a value");
        o.values[a] = args[++i];
      } else if (std::find(flags.begin(), flags.end(), a) != flags.end()) {
        if (a == "--disable") o.disable = true;
        if (a == "--print") o.print = true;
      } else {
        throw UsageError("unknown option '" + a + "' for " + what);
      }
      continue;
    }
    check_web_address(a);
    o.ips.push_back(a);
  }
  if (o.ips.empty()) throw UsageError(what + " needs at least one unit address");
  return o;
}

// The unit as the table knows it, or a new row holding only its address.
UnitPtr unit_row(AppCore& core, const std::string& ip) {
  for (const auto& u : core.table.units())
    if (u->ip_address() == ip) return u;
  RUZEUnitData d;
  d.ip_address = ip;
  auto unit = make_unit(std::move(d));
  core.table.add(unit);
  return unit;
}

}  // namespace

void check_web_address(const std::string& arg) {
  if (!is_dotted_ipv4(arg)) throw UsageError("'" + arg + "' is not an IPv4 address");
  if (auto problem = unit_address_problem(arg, UnitTraffic::credentials)) throw UsageError(*problem);
}

int run_web_jobs(AppCore& core, std::vector<WebJob> jobs, std::ostream& out, std::ostream& err) {
  std::mutex out_mutex;
  std::map<const RUZEUnit*, std::string> last;
  auto printer = core.watch_status([&](const UnitPtr& u) {
    std::lock_guard lock(out_mutex);
    bool ours = false;
    for (const auto& j : jobs) ours = ours || j.unit == u;
    if (!ours) return;
    std::string status = u->status();
    auto& seen = last[u.get()];
    if (status == seen) return;
    seen = status;
    out << u->ip_address() << ": " << escape_controls(status) << '\n' << std::flush;
  });
  core.start();
  for (const auto& j : jobs) core.queue_web(j);
  core.wait_web_done(std::chrono::hours(1));
  core.wait_list_idle(10s);
  printer.disconnect();
  int code = 0;
  for (const auto& j : jobs)
    if (web_job_failed(j.name, j.unit->status())) code = 1;
  core.close();
  if (std::string error = core.save_error(); !error.empty()) {
    err << "velmora-cli: " << error << '\n';
    code = 1;
  }
  return code;
}

namespace {

int run_jobs(AppCore& core, std::vector<WebJob> jobs, std::ostream& out, std::ostream& err) {
  return run_web_jobs(core, std::move(jobs), out, err);
}

int netlinx(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.empty() || (args[0] != "get" && args[0] != "set")) throw UsageError("netlinx takes get or set");
  AppCore core;
  report_start(core, err);
  std::vector<WebJob> jobs;
  if (args[0] == "get") {
    Options o = parse("netlinx get", args, 1, {}, {});
    for (const auto& ip : o.ips) jobs.push_back(WebJob{"get_netlinx", unit_row(core, ip)});
    return run_jobs(core, std::move(jobs), out, err);
  }
  Options o = parse("netlinx set", args, 1,
                    {"--mode", "--address", "--port", "--device", "--username"}, {"--disable"});
  if (o.values.count("--mode")) {
    const std::string& m = o.values["--mode"];
    if (m != "auto" && m != "listen" && m != "url") throw UsageError("--mode takes auto, listen or url");
  }
  // Each unit gets what its dialog would show, changed by the options, and
  // what "Ok" keeps is kept in the same order.
  core.update_prefs([&](Preferences& prefs) {
    for (const auto& ip : o.ips) {
      UnitPtr unit = unit_row(core, ip);
      RUZEUnitData d = unit->snapshot();
      std::string proposed = propose_device_number(prefs, d.netlinx_device);
      NetlinxDialogValues v = netlinx_dialog_values(d, prefs, proposed);
      v.enable = !o.disable;
      if (o.values.count("--mode")) {
        const std::string& m = o.values["--mode"];
        v.master_mode = m == "auto" ? "Auto" : m == "listen" ? "Listen" : "URL";
      }
      if (o.values.count("--address")) v.ipurl = o.values["--address"];
      if (o.values.count("--port")) v.port = o.values["--port"];
      if (o.values.count("--device")) v.device = o.values["--device"];
      if (o.values.count("--username")) v.username = o.values["--username"];
      // Before anything is stored or sent; the core has not started, so
      // nothing changed here reaches the file.
      if (auto problem = netlinx_values_problem(v)) throw UsageError(*problem);
      NetlinxSettings s = accept_netlinx_values(v, prefs);
      WebJob job{"set_netlinx", unit};
      job.form = netlinx_form(s);
      jobs.push_back(std::move(job));
    }
  });
  // A failed save is told at the end, with the units' results.
  core.save_config_now();
  return run_jobs(core, std::move(jobs), out, err);
}

int password(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  Options o = parse("password", args, 0, {}, {});
  auto current = read_secret("Current password (empty: the stored one): ");
  auto fresh = read_secret("New password: ");
  auto confirm = read_secret("Confirm new password: ");
  if (!current || !fresh || !confirm) {
    err << "velmora-cli: password needs the current password, the new one and its confirmation\n";
    return 2;
  }
  if (fresh->empty()) {
    err << "velmora-cli: the new password is empty; nothing was changed\n";
    return 1;
  }
  if (*fresh != *confirm) {
    err << "velmora-cli: the new password and its confirmation differ; nothing was changed\n";
    return 1;
  }
  AppCore core;
  report_start(core, err);
  std::string used = current->empty() ? core.prefs().get_ruze_password() : *current;
  std::vector<WebJob> jobs;
  for (const auto& ip : o.ips) {
    WebJob job{"set_password", unit_row(core, ip)};
    job.current_password = used;
    job.new_password = *fresh;
    jobs.push_back(std::move(job));
  }
  return run_jobs(core, std::move(jobs), out, err);
}

int browser(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, ExitSignals* exit_signals) {
  Options o = parse("browser", args, 0, {}, {"--print"});
  AppCore core;
  report_start(core, err);
  // Every page this command opens is known from before it is written, so an
  // end by a signal at any moment removes it (--print keeps its pages).
  std::mutex pages_mutex;
  std::vector<std::filesystem::path> pages;
  PagePlace place = [&](const std::string& name) {
    std::filesystem::path path = core.temporary_file(name);
    std::lock_guard lock(pages_mutex);
    if (!o.print) pages.push_back(path);
    return path;
  };
  ExitSignals::Registration pages_go;
  if (exit_signals)
    pages_go = exit_signals->on_exit([&] {
      std::lock_guard lock(pages_mutex);
      std::error_code ec;
      for (const auto& page : pages) std::filesystem::remove(page, ec);
    });
  Preferences prefs = core.prefs();
  std::string user = prefs.ruze_username;
  std::string pass = prefs.get_ruze_password();
  SystemBrowser system;
  int code = 0;
  for (const auto& ip : o.ips) {
    try {
      BrowserTarget t = prepare_browser_target(unit_row(core, ip)->snapshot(), user, pass, place);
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

bool is_web_command(const std::string& name) {
  return name == "netlinx" || name == "password" || name == "browser";
}

int web_command(const std::string& name, const std::vector<std::string>& args, std::ostream& out,
                std::ostream& err, ExitSignals* exit_signals) {
  if (name == "netlinx") return netlinx(args, out, err);
  if (name == "password") return password(args, out, err);
  return browser(args, out, err, exit_signals);
}

}  // namespace velmora::cli
