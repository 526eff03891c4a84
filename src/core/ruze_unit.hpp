#pragma once
// One unit on the network: what discovery, the command port and the web pages
// told us about it, and the progress text of its last action.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/job_outcome.hpp"
#include "core/local_date_time.hpp"
#include "core/text_map.hpp"

namespace velmora {

// The fields, in the order of the stored form.
struct RUZEUnitData {
  LocalDateTime arrival_time = LocalDateTime::now();
  std::string name;
  std::string box_type;
  std::string model;
  std::string ruze_type;
  std::string mac_address;
  std::string ip_address;
  std::string netmask_address;
  std::string gateway_addresses;
  std::string serial_number;
  std::string stream;
  std::string mode;
  std::string resolution;
  std::string audio;
  std::string hdcp;
  std::string https;
  std::string netlinx_enable;
  std::string netlinx_status;
  std::string master_mode;
  std::string netlinx_ip;
  std::string netlinx_port;
  std::string netlinx_device;
  std::string netlinx_system;
  std::string raw_netlinx;
  std::string firmware_release;
  std::string software_version;
  std::string web_version;
  std::string update_val;
  std::string updtry;
  std::string updfailed;
  std::string update_stage;
  std::string lldp_sys_name;
  std::string lldp_port_id;
  std::string lldp_port_desc;
  std::string lldp_chassis_id;
  std::string lldp_sys_desc;
  TextMap get_status;
  std::string raw_multicast;  // raw bytes; never stored
  TextMap lldp;
  std::string aes67;
  std::string aes67address;
  std::string status;
  std::vector<TextMap> playlistmodes;
  std::string selected_scale = "1280x720";
  std::vector<std::string> file_types;
  // Not stored: state of a firmware upgrade under way.
  std::string upgrade_status;
  // Not stored: how the last job ended, beside `status` (pending while one runs).
  JobOutcome outcome = JobOutcome::pending;

  void get_status_populate();
  void get_lldp_populate();
  void get_netlinx_populate();
  bool get_netlinx_enable() const { return netlinx_enable == "True"; }

  // Stored form: indented JSON text, non-ASCII as \u escapes.
  std::string to_json() const;
  // With `nested`, appends the stored form as the escaped content of a JSON
  // string (json_text's nested writing).
  void append_json(std::string& out, bool nested = false) const;
  // Throws std::runtime_error for text that is not a stored unit.
  static RUZEUnitData from_json(std::string_view text);
  // The same on a mutable UTF-8 text[0..size) with text[size] == '\0',
  // which it overwrites (the configuration file's reader hands over the
  // decoded unit texts this way, without copying them).
  static RUZEUnitData from_json_in_place(char* text, std::size_t size);

  bool operator==(const RUZEUnitData&) const = default;
};

// "N26..." and "TX" give "R2600 Encoder"; empty when no rule fits (with the log lines).
std::string determine_model_from_serial(const std::string& serial, const std::string& kind);

class RUZEUnit;

// Told, under the unit's lock, when a write changed the unit's MAC or IP
// address (the unit table keeps its rows by them). Must only take locks of
// its own that are never held while a unit's lock is taken.
class IdentityWatcher {
 public:
  virtual void identity_changed(const RUZEUnit& unit) = 0;

 protected:
  ~IdentityWatcher() = default;
};

// The shared record: the table shows it, workers write it, the save reads it.
// Every read or write of its fields happens under its own lock.
class RUZEUnit {
 public:
  RUZEUnit() = default;
  explicit RUZEUnit(RUZEUnitData data) : data_(std::move(data)) {}
  RUZEUnit(const RUZEUnit&) = delete;
  RUZEUnit& operator=(const RUZEUnit&) = delete;

  RUZEUnitData snapshot() const {
    std::lock_guard lock(mutex_);
    return data_;
  }
  template <class F>
  auto read(F&& f) const {
    std::lock_guard lock(mutex_);
    return f(static_cast<const RUZEUnitData&>(data_));
  }
  template <class F>
  auto write(F&& f) {
    std::lock_guard lock(mutex_);
    IdentityCheck check{*this};
    return f(data_);
  }

  // Watchers are told of every later change of the MAC or IP address until
  // they stop watching. The caller reads the current fields itself.
  void watch_identity(IdentityWatcher* watcher);
  void unwatch_identity(IdentityWatcher* watcher);

  std::string ip_address() const { return read([](const auto& d) { return d.ip_address; }); }
  std::string mac_address() const { return read([](const auto& d) { return d.mac_address; }); }
  std::string model() const { return read([](const auto& d) { return d.model; }); }
  std::string box_type() const { return read([](const auto& d) { return d.box_type; }); }
  std::string status() const { return read([](const auto& d) { return d.status; }); }
  JobOutcome outcome() const { return read([](const auto& d) { return d.outcome; }); }
  // A progress text: the job is under way.
  void set_status(std::string text) { end_job(JobOutcome::pending, std::move(text)); }
  // The text a job ends on and how it ended, in one step.
  void end_job(JobOutcome outcome, std::string text) {
    write([&](auto& d) {
      d.status = std::move(text);
      d.outcome = outcome;
    });
  }
  // How the job ended, its text unchanged.
  void set_outcome(JobOutcome outcome) {
    write([&](auto& d) { d.outcome = outcome; });
  }
  // "RUZEUnit <ip>", as diagnostic lines show a unit.
  std::string text() const { return "RUZEUnit " + ip_address(); }

 private:
  // Compares the identity fields after a write (also one that threw).
  struct IdentityCheck {
    RUZEUnit& unit;
    ~IdentityCheck() {
      if (!unit.watchers_.empty()) unit.check_identity_locked();
    }
  };
  void check_identity_locked();

  mutable std::mutex mutex_;
  RUZEUnitData data_;
  // Only while watched: the identity fields the watchers last saw.
  std::vector<IdentityWatcher*> watchers_;
  std::string seen_mac_, seen_ip_;
};

using UnitPtr = std::shared_ptr<RUZEUnit>;

inline UnitPtr make_unit(RUZEUnitData data = {}) {
  return std::make_shared<RUZEUnit>(std::move(data));
}

}  // namespace velmora
