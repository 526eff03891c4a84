#pragma once
// Listens for the units' multicast announcements on one interface and reports
// each with "Unit Detected" (multicast true). It looks at its stop flag
// before every datagram, so a flood cannot keep it from ending; its lines
// about bad datagrams and receive errors are capped a second.
#include <memory>
#include <string>

#include "machinery/signal_bus.hpp"
#include "machinery/worker.hpp"

namespace velmora {

class RUZEMonitor : public Worker, public std::enable_shared_from_this<RUZEMonitor> {
 public:
  // Connected to "Shutdown" for its lifetime.
  static std::shared_ptr<RUZEMonitor> create(SignalBus& bus, std::string ip_address);
  RUZEMonitor(SignalBus& bus, std::string ip_address);
  ~RUZEMonitor() override { stop_and_join(); }

  void shutdown_signal() { request_stop(); }
  const std::string& ip_address() const { return ip_address_; }

 protected:
  void run(std::stop_token stop) override;

 private:
  SignalBus& bus_;
  std::string ip_address_;
};

}  // namespace velmora
