/*
 * Each network step (connect, send, read_once) arms a deadline, awaits the socket with its error
 * redirected into ec, disarms, and then returns or throws CommandError. A timeout and a
 * cancellation both cancel the pending operation and leave a flag, so the flags tell why a step
 * ended. pause gives up the connection place and sleeps on wake_, which place_granted and cancel
 * also use to wake it. The session must be owned by a shared_ptr, because its handlers keep it
 * alive through shared_from_this.
 */
#include "unit/command_session.hpp"

#include <algorithm>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

namespace velmora {
namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

CommandSession::CommandSession(Strand strand, int port, CommandTimeouts timeouts, Hooks hooks)
    : strand_(std::move(strand)),
      port_(port),
      timeouts_(timeouts),
      hooks_(std::move(hooks)),
      socket_(strand_),
      deadline_(strand_),
      wake_(strand_) {}

CommandSession::~CommandSession() { close(); }

void CommandSession::throw_if_cancelled() const {
  if (cancelled_) throw CommandError(error_code(asio::error::operation_aborted).message());
}

void CommandSession::arm(std::chrono::milliseconds limit) {
  timed_out_ = false;
  // The number ties a handler to its step. If step 5 finishes, disarm moves the counter to 6, and
  // a handler for 5 that was already queued returns without cancelling the next step's socket
  // operation.
  unsigned armed = ++generation_;
  deadline_.expires_after(limit);
  deadline_.async_wait([self = shared_from_this(), armed](const error_code& ec) {
    if (ec || armed != self->generation_) return;
    self->timed_out_ = true;
    error_code ignored;
    self->socket_.cancel(ignored);
  });
}

void CommandSession::disarm() {
  ++generation_;
  deadline_.cancel();
}

void CommandSession::throw_if_failed(const error_code& ec) {
  // The order matters: a cancelled or timed-out operation also ends with an aborted error in ec,
  // so the flags must be read first to give the real reason.
  throw_if_cancelled();
  if (timed_out_) throw CommandError("timed out");
  if (ec) throw CommandError(ec.message());
}

CommandSession::Awaitable<> CommandSession::connect(const std::string& ip) {
  throw_if_cancelled();
  close();
  error_code ec;
  auto address = asio::ip::make_address_v4(ip, ec);
  if (ec) throw CommandError("illegal IP address string passed to inet_aton");
  socket_.open(tcp::v4(), ec);
  if (ec) throw CommandError(ec.message());
  // Set only after a successful open, so a failed open is never counted. A failed connect stays
  // counted until close runs, at the latest from the destructor.
  counted_ = true;
  if (hooks_.sockets) hooks_.sockets(+1);
  arm(timeouts_.connect);
  co_await socket_.async_connect(tcp::endpoint(address, static_cast<unsigned short>(port_)),
                                 asio::redirect_error(asio::use_awaitable, ec));
  disarm();
  throw_if_failed(ec);
}

CommandSession::Awaitable<> CommandSession::send(std::string_view bytes) {
  throw_if_cancelled();
  error_code ec;
  // The write shares the read's limit: a unit that stops taking bytes is as
  // silent as one that never answers.
  arm(timeouts_.read);
  co_await asio::async_write(socket_, asio::buffer(bytes.data(), bytes.size()),
                             asio::redirect_error(asio::use_awaitable, ec));
  disarm();
  throw_if_failed(ec);
}

CommandSession::Awaitable<std::string> CommandSession::read_once(std::size_t max) {
  co_return co_await read_once(max, timeouts_.read);
}

CommandSession::Awaitable<std::string> CommandSession::read_once(std::size_t max, std::chrono::milliseconds limit) {
  throw_if_cancelled();
  std::string buffer(max, '\0');
  error_code ec;
  // A limit of 500 ms under a 10000 ms read time-out stays 500, 20000 becomes 10000, and a
  // negative one becomes 0.
  arm(std::clamp(limit, std::chrono::milliseconds(0), timeouts_.read));
  std::size_t n = co_await socket_.async_read_some(asio::buffer(buffer), asio::redirect_error(asio::use_awaitable, ec));
  disarm();
  // End of file must be handled before throw_if_failed, which would turn it into an error.
  if (ec == asio::error::eof && !timed_out_ && !cancelled_) co_return std::string();
  throw_if_failed(ec);
  buffer.resize(n);
  co_return buffer;
}

void CommandSession::close() {
  error_code ignored;
  if (socket_.is_open()) {
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
  }
  // Clearing the flag makes a repeated close harmless: each +1 is matched by one -1.
  if (counted_) {
    counted_ = false;
    if (hooks_.sockets) hooks_.sockets(-1);
  }
}

CommandSession::Awaitable<bool> CommandSession::pause(std::chrono::milliseconds duration) {
  if (cancelled_) co_return false;
  auto self = shared_from_this();
  if (hooks_.release_place) hooks_.release_place(self);
  error_code ec;
  wake_.expires_after(duration);
  co_await wake_.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  if (cancelled_) co_return false;
  // Back into the line for a place; the engine wakes us through place_granted().
  place_granted_ = false;
  // place_granted_ is reset before this call, since a grant that arrives during it would otherwise
  // be lost.
  if (hooks_.request_place) hooks_.request_place(self);
  while (!place_granted_ && !cancelled_) {
    // This expiry is never reached, so only a cancelled timer ends the wait; the loop then checks
    // both flags again.
    wake_.expires_at(asio::steady_timer::time_point::max());
    co_await wake_.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  }
  co_return !cancelled_;
}

void CommandSession::place_granted() {
  asio::dispatch(strand_, [self = shared_from_this()] {
    self->place_granted_ = true;
    self->wake_.cancel();
  });
}

void CommandSession::cancel() {
  // The stop request may be made from any thread, while the flag, socket and timers are touched
  // only on the strand.
  stop_.request_stop();
  asio::dispatch(strand_, [self = shared_from_this()] {
    self->cancelled_ = true;
    error_code ignored;
    self->socket_.cancel(ignored);
    self->deadline_.cancel();
    self->wake_.cancel();
  });
}

}  // namespace velmora
