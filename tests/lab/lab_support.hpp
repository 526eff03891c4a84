#pragma once
// Helpers for the tests that run inside the lab's workstation namespace.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "app/app_core.hpp"
#include "discovery/interface_source.hpp"
#include "support/core_probe.hpp"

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

inline bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return done();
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
