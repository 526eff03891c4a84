#include "discovery/ruze_scanner.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <thread>

#include "core/logging.hpp"
#include "core/status_reply.hpp"
#include "discovery/probe.hpp"
#include "discovery/udp_options.hpp"

namespace velmora {
namespace asio = boost::asio;
using udp = asio::ip::udp;

std::shared_ptr<RUZEScanner> RUZEScanner::create(SignalBus& bus, InterfaceConfig interface,
                                                 std::string ip_address, int timeout) {
  auto scanner = std::make_shared<RUZEScanner>(bus, std::move(interface), std::move(ip_address), timeout);
  std::weak_ptr<RUZEScanner> weak = scanner;
  auto stop = [weak] {
    if (auto s = weak.lock()) s->shutdown_signal();
  };
  connect_tracked(bus.shutdown, scanner, stop);
  connect_tracked(bus.shutdown_scan, scanner, stop);
  return scanner;
}

RUZEScanner::RUZEScanner(SignalBus& bus, InterfaceConfig interface, std::string ip_address, int timeout)
    : Worker("RUZEScanner"),
      bus_(bus),
      interface_(std::move(interface)),
      ip_address_(std::move(ip_address)),
      timeout_(timeout) {}

void RUZEScanner::handle_datagram(std::string_view bytes) {
  StatusReplyResult parsed = parse_status_reply(bytes);
  if (std::holds_alternative<NotStatusReply>(parsed)) return;
  if (auto* bad = std::get_if<UnparseableReply>(&parsed)) {
    print_line("Error parsing packet: " + bad->error);
    return;
  }
  std::string missing;
  auto unit = unit_from_status_reply(std::move(std::get<StatusReply>(parsed)), missing);
  if (!unit) {
    print_line("Error parsing packet: '" + missing + "'");
    return;
  }
  bus_.unit_detected(nullptr, make_unit(std::move(*unit)), false);
}

void RUZEScanner::run(std::stop_token stop) {
  asio::io_context io;
  udp::socket socket(io);
  boost::system::error_code ec, ec_local, ec_destination;
  const bool broadcast = ip_address_ == broadcast_address;
  if (interface_.ip_addresses.empty()) return;
  auto local = asio::ip::make_address_v4(interface_.ip_addresses[0], ec_local);
  auto destination = asio::ip::make_address_v4(ip_address_, ec_destination);
  if (ec_local || ec_destination) return;
  socket.open(udp::v4(), ec);
  if (!ec) socket.set_option(udp::socket::reuse_address(true), ec);
  if (!ec && broadcast) socket.set_option(asio::socket_base::broadcast(true), ec);
  if (!ec) socket.bind(udp::endpoint(local, 0), ec);
  if (!ec) socket.non_blocking(true, ec);
  if (ec) return;
  if (broadcast) bind_to_device(socket.native_handle(), interface_.description);
  // Hundreds of units answer while the payloads are still going out.
  enlarge_receive_buffer(socket.native_handle(), 16 * 1024 * 1024);

  for (const auto& payload : probe_payloads()) {
    socket.send_to(asio::buffer(payload.bytes), udp::endpoint(destination, payload.port), 0, ec);
    if (ec == asio::error::network_unreachable) {
      print_line("Skipping this error: " + ec.message());
      return;
    }
    if (ec) {
      print_line("Sendto socket error: " + ec.message());
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }

  // Each round takes every datagram waiting; only an empty round pauses.
  std::string buffer(4000, '\0');
  for (int round = 1; round <= timeout_; ++round) {
    if (stop.stop_requested()) break;
    bool got_any = false;
    while (!stop.stop_requested()) {
      udp::endpoint from;
      std::size_t n = socket.receive_from(asio::buffer(buffer), from, 0, ec);
      if (ec == asio::error::would_block || ec == asio::error::try_again) break;
      if (ec) return;
      got_any = true;
      handle_datagram(std::string_view(buffer.data(), n));
    }
    if (!got_any) sleep_for(stop, std::chrono::seconds(1));
  }
}

}  // namespace velmora
