#include "discovery/ruze_monitor.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/multicast.hpp>
#include <boost/asio/ip/udp.hpp>

#include "core/logging.hpp"
#include "discovery/announcement.hpp"
#include "discovery/line_budget.hpp"
#include "discovery/udp_options.hpp"

namespace velmora {
namespace asio = boost::asio;
using udp = asio::ip::udp;
namespace {
// After a receive error: a socket that fails at once again (an ICMP error
// any host can cause) would otherwise spin.
constexpr auto error_pause = std::chrono::milliseconds(100);
}  // namespace

std::shared_ptr<RUZEMonitor> RUZEMonitor::create(SignalBus& bus, std::string ip_address) {
  auto monitor = std::make_shared<RUZEMonitor>(bus, std::move(ip_address));
  std::weak_ptr<RUZEMonitor> weak = monitor;
  connect_tracked(bus.shutdown, monitor, [weak] {
    if (auto m = weak.lock()) m->shutdown_signal();
  });
  return monitor;
}

RUZEMonitor::RUZEMonitor(SignalBus& bus, std::string ip_address)
    : Worker("RUZEMonitor"), bus_(bus), ip_address_(std::move(ip_address)) {}

void RUZEMonitor::run(std::stop_token stop) {
  asio::io_context io;
  udp::socket socket(io);
  boost::system::error_code ec;
  const auto group = asio::ip::make_address_v4(discovery_group);
  auto local = asio::ip::make_address_v4(ip_address_, ec);
  if (!ec) socket.open(udp::v4(), ec);
  if (!ec) socket.set_option(udp::socket::reuse_address(true), ec);
  // The membership below ties the socket to its interface.
  if (!ec) socket.bind(udp::endpoint(bind_listener_to_group() ? asio::ip::address(group) : asio::ip::address(local),
                                     discovery_port),
                       ec);
  if (!ec) socket.set_option(asio::ip::multicast::join_group(group, local), ec);
  if (!ec) socket.non_blocking(true, ec);
  if (ec) {
    if (ec == boost::system::errc::address_not_available)
      print_line("Skipping this error: " + ec.message());
    else
      print_line("Opening socket error: " + ec.message());
    return;
  }
  receive_own_memberships_only(socket.native_handle());
  // Hundreds of units announce every second; room for a few seconds of them.
  enlarge_receive_buffer(socket.native_handle(), 4 * 1024 * 1024);

  std::string buffer(1024, '\0');
  // What senders put on the network reaches the log a few lines a second at
  // most, and a socket that keeps failing is tried again after a pause, not
  // in a busy loop.
  LineBudget lines;
  while (!stop.stop_requested()) {
    udp::endpoint from;
    std::size_t n = socket.receive_from(asio::buffer(buffer), from, 0, ec);
    if (ec == asio::error::would_block || ec == asio::error::try_again) {
      // Idle: wait up to a second, but wake as soon as an announcement arrives
      // so that a busy network never fills the socket's buffer.
      wait_readable(socket.native_handle(), std::chrono::seconds(1));
      continue;
    }
    if (ec) {
      lines.print("Error listening: " + ec.message(), LineBudget::Clock::now());
      sleep_for(stop, error_pause);
      continue;
    }
    AnnouncementResult result =
        decode_announcement(std::string_view(buffer.data(), n), from.address().to_string());
    if (auto* other = std::get_if<AnnouncementNotEqual>(&result)) {
      lines.print("not equal: " + other->signature, LineBudget::Clock::now());
      continue;
    }
    if (auto* bad = std::get_if<AnnouncementError>(&result)) {
      lines.print("Error parsing packet: " + bad->error, LineBudget::Clock::now());
      continue;
    }
    bus_.unit_detected(this, make_unit(std::move(std::get<RUZEUnitData>(result))), true, nullptr);
  }
  lines.flush();
  socket.set_option(asio::ip::multicast::leave_group(group, local), ec);
  if (!ec) socket.close(ec);
  if (ec) print_line("Unable to close socket: " + ec.message());
}

}  // namespace velmora
