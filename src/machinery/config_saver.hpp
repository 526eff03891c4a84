#pragma once
// Coalesced saving of the configuration: a request marks it dirty and one
// writer thread writes the latest state at most every 250 ms, and never
// spends more than half its time writing (after a write that took longer
// than the interval it waits as long again); save_now writes at once. Saves
// never overlap. A failed save is tried again every second until one
// succeeds, except a save refused for what it held (a text too large to
// store): the same state would be refused again, so only the next request
// tries again. `saved()` tells whether the last one succeeded. When given a
// check, the same thread runs it every second (the pick-up of changes other
// processes made to the file).
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/config_file.hpp"

namespace velmora {

class ConfigSaver {
 public:
  using TextBuilder = std::function<std::string()>;
  // What one save did: `refused` when the state itself cannot be stored.
  enum class Result { saved, failed, refused };
  using Save = std::function<Result()>;
  using Check = std::function<void()>;
  // Writes the builder's text with file.write.
  ConfigSaver(ConfigFile& file, TextBuilder build,
              std::chrono::milliseconds interval = std::chrono::milliseconds(250));
  ConfigSaver(Save save, Check check, std::chrono::milliseconds interval = std::chrono::milliseconds(250),
              std::chrono::milliseconds check_interval = std::chrono::seconds(1));
  ~ConfigSaver();  // writes anything still pending

  // Called on the saver's thread with the result of the write that carried
  // the request.
  using Done = std::function<void(bool saved)>;
  void request(Done done = {});
  // Writes on the calling thread; returns whether the write succeeded.
  bool save_now();
  // Waits until nothing asked for is unwritten and no write is under way;
  // false when the time ran out first.
  bool wait_idle(std::chrono::milliseconds limit);
  std::size_t writes() const;
  // False from a failed save until the next one that succeeds.
  bool saved() const;

 private:
  void start();
  void loop(std::stop_token stop);

  Save save_;
  Check check_;
  std::chrono::milliseconds interval_;
  std::chrono::milliseconds check_interval_;
  std::mutex save_mutex_;  // one save at a time
  mutable std::mutex state_mutex_;
  std::condition_variable_any wake_;
  std::condition_variable_any idle_;
  bool dirty_ = false;
  bool writing_ = false;
  std::vector<Done> done_;  // of the requests not yet carried by a write
  bool saved_ = true;
  bool retry_ = false;  // the last save failed for a reason a retry may clear
  std::size_t writes_ = 0;
  std::chrono::steady_clock::duration last_took_{};  // the last write's duration
  std::jthread thread_;
};

}  // namespace velmora
