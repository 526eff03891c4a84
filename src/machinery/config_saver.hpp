#pragma once
// Coalesced saving of the configuration: a request marks it dirty and one
// writer thread writes the latest state at most every 250 ms; save_now writes
// at once. Saves never overlap.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "core/config_file.hpp"

namespace velmora {

class ConfigSaver {
 public:
  using TextBuilder = std::function<std::string()>;
  ConfigSaver(ConfigFile& file, TextBuilder build,
              std::chrono::milliseconds interval = std::chrono::milliseconds(250));
  ~ConfigSaver();  // writes anything still pending

  void request();
  // Returns whether the write succeeded.
  bool save_now();
  std::size_t writes() const;

 private:
  void loop(std::stop_token stop);

  ConfigFile& file_;
  TextBuilder build_;
  std::chrono::milliseconds interval_;
  std::mutex save_mutex_;  // one save at a time
  mutable std::mutex state_mutex_;
  std::condition_variable_any wake_;
  bool dirty_ = false;
  std::size_t writes_ = 0;
  std::jthread thread_;
};

}  // namespace velmora
