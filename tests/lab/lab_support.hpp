#pragma once
// Helpers for the tests that run inside the lab's workstation namespace.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/app_core.hpp"
#include "discovery/interface_source.hpp"
#include "support/core_probe.hpp"
#include "support/wait_for.hpp"

namespace velmora::lab {

inline std::filesystem::path state_folder() {
  const char* s = std::getenv("VELMORA_LAB_STATE");
  if (s && *s) return s;
  const char* name = std::getenv("VELMORA_LAB_NAME");
  return name && *name ? std::string("/run/velmora-lab-") + name : std::string("/run/velmora-lab");
}

// The shell command that runs velmora-cli with `args`, its pauses between
// polls shortened to the lab's (the site's one-second timings are checked
// by the in-process tests).
inline std::string cli_command(const std::string& args) {
  return "VELMORA_PAUSE_MS=100 " + std::string(VELMORA_BINARY_DIR) + "/velmora-cli " + args;
}

// Every line the simulators logged so far.
inline std::vector<nlohmann::json> events() {
  std::vector<nlohmann::json> out;
  std::ifstream in(state_folder() / "events.jsonl");
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) out.push_back(nlohmann::json::parse(line, nullptr, false));
  return out;
}

// The simulators stamp their events with this clock.
inline double now_epoch() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The web requests one unit received since `since`, in order.
inline std::vector<nlohmann::json> requests(const std::string& ip, double since) {
  std::vector<nlohmann::json> out;
  for (const auto& e : events())
    if (e.value("unit", nlohmann::json()) == ip && e.contains("method") && e.value("t", 0.0) >= since)
      out.push_back(e);
  return out;
}

// A web request as "METHOD /path".
inline std::string line(const nlohmann::json& e) {
  return e["method"].get<std::string>() + " " + e["path"].get<std::string>();
}

// One velmora-cli run: its exit code, standard output and standard error.
struct CliRun {
  int code = -1;
  std::string out, err;
};

inline CliRun cli(const std::string& args) {
  static int runs = 0;
  const std::filesystem::path err_file =
      std::filesystem::temp_directory_path() /
      ("vlm-cli-err-" + std::to_string(::getpid()) + "-" + std::to_string(runs++));
  std::string command = cli_command(args) + " 2>" + err_file.string();
  CliRun r;
  std::unique_ptr<FILE, decltype(&pclose)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return r;
  char buffer[4096];
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe.get())) > 0;) r.out.append(buffer, n);
  int status = pclose(pipe.release());
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream in(err_file);
  r.err.assign(std::istreambuf_iterator<char>(in), {});
  in.close();
  std::filesystem::remove(err_file);
  return r;
}

// Whether one line of the text is exactly `wanted`.
inline bool has_line(const std::string& text, const std::string& wanted) {
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);)
    if (l == wanted) return true;
  return false;
}

inline nlohmann::json units_config() {
  std::ifstream in(state_folder() / "units.json");
  return nlohmann::json::parse(in);
}

inline bool has_switch(const nlohmann::json& unit, const char* name) {
  return unit.contains("switches") && unit["switches"].contains(name) && !unit["switches"][name].is_null() &&
         unit["switches"][name] != false;
}

// A fresh HOME per test, so each core starts from its own configuration.
class TempHome {
 public:
  TempHome() {
    path_ = std::filesystem::temp_directory_path() /
            ("velmora-lab-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
    old_ = std::getenv("HOME") ? std::getenv("HOME") : "";
    setenv("HOME", path_.c_str(), 1);
  }
  ~TempHome() {
    setenv("HOME", old_.c_str(), 1);
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  static int& counter() {
    static int n = 0;
    return n;
  }
  std::filesystem::path path_;
  std::string old_;
};

// The lab tests' name for the shared wait (support/wait_for.hpp).
inline bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit = testing::generous_wait) {
  return testing::wait_for(done, limit);
}

inline UnitPtr find_ip(const AppCore& core, const std::string& ip) {
  for (const auto& u : core.units())
    if (u->ip_address() == ip) return u;
  return nullptr;
}

inline std::size_t count_ip(const AppCore& core, const std::string& ip) {
  std::size_t n = 0;
  for (const auto& u : core.units()) n += u->ip_address() == ip;
  return n;
}

// An interface list the test controls, built on the lab's real interfaces.
class ScriptedInterfaces : public InterfaceSource {
 public:
  explicit ScriptedInterfaces(std::shared_ptr<InterfaceList> list) : list_(std::move(list)) {}
  std::optional<InterfaceList> enumerate() override { return *list_; }

 private:
  std::shared_ptr<InterfaceList> list_;
};

inline InterfaceConfig lab_interface(const std::string& name, const std::string& address) {
  InterfaceConfig c;
  c.description = name;
  c.ip_addresses = {address};
  c.subnet_addresses = {"255.255.255.0"};
  c.populate_broadcast_addresses();
  return c;
}

}  // namespace velmora::lab
