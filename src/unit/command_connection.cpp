/*
 * Makes connect and read look blocking to the caller while a deadline or a stop can still end
 * them. The constructor and read_once each start one asynchronous operation on the private
 * io_context, whose handler writes into their locals, and finished_in_time runs that context on
 * the calling thread. send is a plain blocking write outside this scheme.
 */
#include "unit/command_connection.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

namespace velmora {
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

CommandConnection::CommandConnection(const std::string& ip, int port, CommandTimeouts timeouts,
                                     std::stop_token stop)
    : socket_(io_), timeouts_(timeouts), stop_(std::move(stop)) {
  // Registered before the connect starts so that a stop can interrupt it. If the stop was already
  // requested, the callback runs right here, and finished_in_time then sees it through stop_.
  on_stop_ = std::make_unique<std::stop_callback<std::function<void()>>>(stop_, std::function<void()>([this] { io_.stop(); }));
  boost::system::error_code ec;
  auto address = asio::ip::make_address_v4(ip, ec);
  if (ec) throw CommandError("illegal IP address string passed to inet_aton");
  bool done = false;
  socket_.async_connect(tcp::endpoint(address, static_cast<unsigned short>(port)),
                        [&](const boost::system::error_code& e) {
                          ec = e;
                          done = true;
                        });
  if (!finished_in_time(timeouts_.connect) || !done) throw CommandError("timed out");
  if (ec) throw CommandError(ec.message());
}

bool CommandConnection::finished_in_time(std::chrono::milliseconds limit) {
  io_.restart();
  // A stop that came before the restart above is seen here; one that comes
  // later stops run_for.
  if (!stop_.stop_requested()) io_.run_for(limit);
  if (stop_.stop_requested()) {
    boost::system::error_code ignored;
    // Closing aborts the operation, and poll runs its handler while the caller's locals it refers
    // to still exist; the throw below unwinds them.
    socket_.close(ignored);
    io_.restart();
    io_.poll();
    throw CommandError("cancelled");
  }
  // The context counts as stopped once it has run out of work, which means the handler has run.
  if (io_.stopped()) return true;
  // Time is up: cancel the operation and let its handler run.
  boost::system::error_code ignored;
  socket_.cancel(ignored);
  io_.restart();
  io_.run();
  return false;
}

void CommandConnection::send(std::string_view bytes) {
  boost::system::error_code ec;
  asio::write(socket_, asio::buffer(bytes.data(), bytes.size()), ec);
  if (ec) throw CommandError(ec.message());
}

std::string CommandConnection::read_once(std::size_t max) {
  std::string buffer(max, '\0');
  boost::system::error_code ec;
  std::size_t n = 0;
  bool done = false;
  socket_.async_read_some(asio::buffer(buffer), [&](const boost::system::error_code& e, std::size_t got) {
    ec = e;
    n = got;
    done = true;
  });
  if (!finished_in_time(timeouts_.read) || !done) throw CommandError("timed out");
  if (ec == asio::error::eof) return {};
  if (ec) throw CommandError(ec.message());
  buffer.resize(n);
  return buffer;
}

void CommandConnection::close() {
  boost::system::error_code ignored;
  if (socket_.is_open()) {
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
  }
}

}  // namespace velmora
