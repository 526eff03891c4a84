#include "discovery/ruze_scanner.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <algorithm>
#include <chrono>

#include "core/logging.hpp"
#include "core/status_reply.hpp"
#include "discovery/datagram_batch.hpp"
#include "discovery/probe.hpp"
#include "discovery/udp_options.hpp"

namespace velmora {
namespace asio = boost::asio;
using udp = asio::ip::udp;
namespace {
using Clock = std::chrono::steady_clock;
// Between two payloads of the probe.
constexpr auto payload_gap = std::chrono::milliseconds(100);
// The longest wait without looking at the stop flag.
constexpr auto pause = std::chrono::milliseconds(100);
}  // namespace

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
  std::string error;
  auto unit = unit_from_status_reply(std::move(std::get<StatusReply>(parsed)), error);
  if (!unit) {
    print_line("Error parsing packet: " + error);
    return;
  }
  answered_ = true;
  bus_.unit_detected(nullptr, make_unit(std::move(*unit)), false, tally_);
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
  // A thousand units answer each of the sixteen payloads: room for a few
  // seconds of replies while the worker merges them.
  enlarge_receive_buffer(socket.native_handle(), 32 * 1024 * 1024);

  DatagramBatch batch(DatagramBatch::most, 4000);
  // Handles what is waiting until `until`, or until nothing more waits when
  // `until` has passed. False when the socket failed or a stop came.
  auto receive_until = [&](Clock::time_point until) {
    while (!stop.stop_requested()) {
      BatchRead read = receive_batch(socket.native_handle(), batch);
      if (!read.error.empty()) return false;
      for (std::size_t i = 0; i < read.count; ++i) handle_datagram(batch.datagram(i));
      if (read.count > 0) continue;
      auto now = Clock::now();
      if (now >= until) return true;
      wait_readable(socket.native_handle(),
                    std::chrono::ceil<std::chrono::milliseconds>(std::min<Clock::duration>(until - now, pause)));
    }
    return false;
  };

  // Replies are handled between the payloads, so the first rows appear
  // while the rest of the probe is still going out.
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
    if (!receive_until(Clock::now() + payload_gap)) return;
  }

  // Then a round a second: each takes every datagram waiting; a round that
  // found none ends after its second.
  for (int round = 1; round <= timeout_; ++round) {
    if (stop.stop_requested()) break;
    bool got_any = false;
    while (!stop.stop_requested()) {
      BatchRead read = receive_batch(socket.native_handle(), batch);
      if (!read.error.empty()) return;
      if (read.count == 0) break;
      got_any = true;
      for (std::size_t i = 0; i < read.count; ++i) handle_datagram(batch.datagram(i));
    }
    if (!got_any && !receive_until(Clock::now() + std::chrono::seconds(1))) return;
  }
}

}  // namespace velmora
