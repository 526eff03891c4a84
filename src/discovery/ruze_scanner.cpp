#include "discovery/ruze_scanner.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <algorithm>
#include <chrono>

#include "core/logging.hpp"
#include "core/status_reply.hpp"
#include "discovery/datagram_batch.hpp"
#include "discovery/line_budget.hpp"
#include "discovery/probe.hpp"
#include "discovery/udp_options.hpp"

namespace velmora {
namespace asio = boost::asio;
using udp = asio::ip::udp;
namespace {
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

void RUZEScanner::handle_datagram(std::string_view bytes, LineBudget& lines) {
  StatusReplyResult parsed = parse_status_reply(bytes);
  if (std::holds_alternative<NotStatusReply>(parsed)) return;
  if (auto* bad = std::get_if<UnparseableReply>(&parsed)) {
    lines.print("Error parsing packet: " + bad->error, now());
    return;
  }
  std::string error;
  auto unit = unit_from_status_reply(std::move(std::get<StatusReply>(parsed)), error);
  if (!unit) {
    lines.print("Error parsing packet: " + error, now());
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
  LineBudget lines;
  enum class Ended { time, quiet, over };  // over: stop, socket failure or the cap
  struct Listened {
    Ended ended;
    std::size_t taken = 0;
  };
  // Handles datagrams until `until`, read after every batch, so a sender
  // that never stops cannot hold the scan. With `until_quiet`, also ends as
  // soon as nothing waits.
  auto listen = [&](Clock::time_point until, bool until_quiet) -> Listened {
    Listened got{Ended::over};
    while (!stop.stop_requested()) {
      const std::size_t left = most_datagrams_ - std::min(most_datagrams_, taken_.load());
      if (left == 0) {
        lines.print("Stopped listening after " + std::to_string(taken_.load()) + " datagrams", now());
        return got;
      }
      BatchRead read = receive_batch(socket.native_handle(), batch, left);
      if (!read.error.empty()) return got;
      taken_ += read.count;
      got.taken += read.count;
      for (std::size_t i = 0; i < read.count; ++i) handle_datagram(batch.datagram(i), lines);
      const auto at = now();
      if (at >= until) {
        got.ended = Ended::time;
        return got;
      }
      if (read.count > 0) continue;
      if (until_quiet) {
        got.ended = Ended::quiet;
        return got;
      }
      wait_readable(socket.native_handle(),
                    std::chrono::ceil<std::chrono::milliseconds>(std::min<Clock::duration>(until - at, pause)));
    }
    return got;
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
    if (listen(now() + payload_gap, false).ended == Ended::over) return;
  }

  // Then a round a second: each takes every datagram waiting; a round that
  // found none ends after its second. However busy the network, listening
  // ends when the rounds' seconds are up.
  const auto deadline = now() + std::chrono::seconds(std::max(timeout_, 0));
  for (int round = 1; round <= timeout_; ++round) {
    if (stop.stop_requested()) break;
    Listened got = listen(deadline, true);
    if (got.ended == Ended::over) return;
    if (got.ended == Ended::time) break;
    if (got.taken > 0) continue;
    got = listen(std::min(now() + std::chrono::seconds(1), deadline), false);
    if (got.ended == Ended::over) return;
  }
}

}  // namespace velmora
