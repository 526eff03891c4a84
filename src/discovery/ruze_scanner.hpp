#pragma once
// One probe: sends the sixteen payloads from one interface to one address, then
// listens for status replies and reports each unit with "Unit Detected".
// Every wait has an end whatever keeps arriving: the clock is read after
// every batch of datagrams, listening ends at the rounds' deadline (one
// second a round), and a search takes at most most_datagrams datagrams.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "machinery/signal_bus.hpp"
#include "machinery/worker.hpp"
#include "core/interface_config.hpp"
#include "discovery/address_range.hpp"

namespace velmora {

class LineBudget;

class RUZEScanner : public Worker, public std::enable_shared_from_this<RUZEScanner> {
 public:
  static constexpr const char* broadcast_address = "255.255.255.255";
  // A thousand units answering all sixteen payloads send 16,000 replies;
  // past this many datagrams a search is a flood and ends.
  static constexpr std::size_t most_datagrams = 50'000;
  using Clock = std::chrono::steady_clock;

  // Connects the scanner to "Shutdown" and "Shutdown Scan" for its lifetime.
  static std::shared_ptr<RUZEScanner> create(SignalBus& bus, InterfaceConfig interface,
                                             std::string ip_address = broadcast_address,
                                             int timeout = 15);
  ~RUZEScanner() override { stop_and_join(); }

  void shutdown_signal() { request_stop(); }
  // Called on the scanner's thread once it has ended.
  void set_on_done(std::function<void()> f) { on_done_ = std::move(f); }
  // The search by address this probe belongs to: told when the probe has
  // ended and whether a unit answered it. Set before start().
  void set_search(std::shared_ptr<RangeWalk> search) {
    search_ = std::move(search);
    if (search_ && search_->tally()) tally_ = search_->tally();
  }
  // The tally the units that answer count for. Set before start().
  void set_tally(SearchTallyPtr tally) { tally_ = std::move(tally); }

  // Seams for tests, set before start(): the clock the deadlines are read on
  // and the datagram cap.
  void set_clock(std::function<Clock::time_point()> now) { now_ = std::move(now); }
  void set_most_datagrams(std::size_t most) { most_datagrams_ = most; }
  // Datagrams taken so far, status replies or not.
  std::size_t datagrams_taken() const { return taken_.load(); }

  const InterfaceConfig& interface() const { return interface_; }
  const std::string& ip_address() const { return ip_address_; }

  RUZEScanner(SignalBus& bus, InterfaceConfig interface, std::string ip_address, int timeout);

 protected:
  void run(std::stop_token stop) override;
  void on_finished() override {
    if (search_) search_->probe_ended(answered_);
    if (on_done_) on_done_();
  }

 private:
  // Reports one datagram when it is a unit's status reply.
  void handle_datagram(std::string_view bytes, LineBudget& lines);
  Clock::time_point now() const { return now_ ? now_() : Clock::now(); }

  SignalBus& bus_;
  InterfaceConfig interface_;
  std::string ip_address_;
  int timeout_;
  std::function<void()> on_done_;
  std::shared_ptr<RangeWalk> search_;
  SearchTallyPtr tally_;
  bool answered_ = false;  // the scanner's own thread only
  std::function<Clock::time_point()> now_;
  std::size_t most_datagrams_ = most_datagrams;
  std::atomic<std::size_t> taken_{0};
};

}  // namespace velmora
