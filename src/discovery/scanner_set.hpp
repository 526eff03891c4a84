#pragma once
// The scanners that are running. Owns them until they end, bounds how many
// queued scans run at once, and lets a caller wait until all have ended.
// A scanner whose thread cannot be started leaves the counts as they were
// (the error reaches the caller, who may try again).
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <vector>

#include "discovery/ruze_scanner.hpp"

namespace velmora {

class ScannerSet {
 public:
  explicit ScannerSet(std::size_t bounded_limit = 256) : limit_(bounded_limit) {}
  ~ScannerSet() { stop_all(); }

  // Starts a scanner at once (Broadcast Search, single addresses).
  void start(const std::shared_ptr<RUZEScanner>& scanner) { launch(scanner, false); }
  // Waits for a free place among the bounded scans, then starts the scanner.
  // False, with nothing started, when `stop` or the scanner's own stop flag
  // ("Shutdown Scan") was set while it waited.
  bool start_bounded(const std::shared_ptr<RUZEScanner>& scanner, std::stop_token stop);

  // How a scanner's thread is started (tests make it fail).
  using Starter = std::function<void(RUZEScanner&)>;
  void set_starter(Starter starter) { starter_ = std::move(starter); }

  // Waits until no scanner runs; false when the time ran out first.
  bool wait_idle(std::chrono::milliseconds limit);
  void stop_all();
  std::size_t running() const;
  std::size_t peak_running() const;
  // Bounded starts waiting for a free place right now.
  std::size_t waiting() const;

 private:
  void launch(const std::shared_ptr<RUZEScanner>& scanner, bool bounded);
  void reap_locked();

  std::size_t limit_;
  Starter starter_ = [](RUZEScanner& s) { s.start(); };
  mutable std::mutex mutex_;
  std::condition_variable_any changed_;
  std::vector<std::shared_ptr<RUZEScanner>> scanners_;
  std::vector<std::shared_ptr<RUZEScanner>> finished_;
  std::size_t bounded_running_ = 0;
  std::size_t running_ = 0;
  std::size_t waiting_ = 0;
  std::size_t peak_ = 0;
};

}  // namespace velmora
