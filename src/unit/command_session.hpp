#pragma once
// What one command-port job uses while it runs on the engine (CommandPort):
// at most one connection at a time to its unit, each step under its own time
// limit (connect, write, the single read), and pauses on a timer that hold no
// connection place. Every step is asynchronous; nothing blocks a thread while
// a unit is silent. cancel() ends the step under way at once and makes every
// later step fail, so a job that is cancelled runs its ordinary failure path
// without touching the network again.
//
// Runs on its own strand: the job's coroutine and its timers never run at
// the same time. Steps throw CommandError with the system's text.
#include <utility>  // Asio 1.74's awaitable uses std::exchange without including it
#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>

namespace velmora {

class CommandError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct CommandTimeouts {
  std::chrono::milliseconds connect{5000};
  std::chrono::milliseconds read{10000};
};

class CommandSession : public std::enable_shared_from_this<CommandSession> {
 public:
  using Strand = boost::asio::strand<boost::asio::io_context::executor_type>;
  template <class T = void>
  using Awaitable = boost::asio::awaitable<T>;

  // Hooks into the engine: a connection place is given back while the job
  // pauses and asked for again afterwards; open/close count the sockets.
  struct Hooks {
    std::function<void(const std::shared_ptr<CommandSession>&)> release_place;
    std::function<void(const std::shared_ptr<CommandSession>&)> request_place;
    std::function<void(int delta)> sockets;
  };

  CommandSession(Strand strand, int port, CommandTimeouts timeouts, Hooks hooks);
  ~CommandSession();
  CommandSession(const CommandSession&) = delete;
  CommandSession& operator=(const CommandSession&) = delete;

  // Opens a new connection to the unit (closing any previous one).
  Awaitable<> connect(const std::string& ip);
  // One write of all the bytes.
  Awaitable<> send(std::string_view bytes);
  // One read of up to `max` bytes; empty when the unit closed without a word.
  // The read's time limit is the read time-out, or `limit` when shorter.
  Awaitable<std::string> read_once(std::size_t max = 4096);
  Awaitable<std::string> read_once(std::size_t max, std::chrono::milliseconds limit);
  // Closes the connection (shutdown first, as the unit expects).
  void close();

  // Waits `duration` holding no connection place (for the long jobs that
  // poll a unit once a second). False when the job was cancelled meanwhile.
  Awaitable<bool> pause(std::chrono::milliseconds duration);

  // From any thread: ends the step under way and fails every later one.
  void cancel();
  bool cancelled() const { return cancelled_; }
  // Requested when the session is cancelled, for handlers that look at a token.
  std::stop_token stop_token() const { return stop_.get_token(); }

  int port() const { return port_; }
  // Limits for the steps from here on (a monitor's own connect and read limits).
  void set_timeouts(CommandTimeouts timeouts) { timeouts_ = timeouts; }
  const CommandTimeouts& timeouts() const { return timeouts_; }
  const Strand& strand() const { return strand_; }

  // Engine side: called (on any thread) when a place is granted again.
  void place_granted();

 private:
  // Arms the step's deadline: when it passes, the socket's operation is
  // cancelled and the step reports "timed out".
  void arm(std::chrono::milliseconds limit);
  void disarm();
  void throw_if_failed(const boost::system::error_code& ec);
  void throw_if_cancelled() const;

  Strand strand_;
  int port_;
  CommandTimeouts timeouts_;
  Hooks hooks_;
  boost::asio::ip::tcp::socket socket_;
  boost::asio::steady_timer deadline_;
  boost::asio::steady_timer wake_;  // pauses and waits for a place
  unsigned generation_ = 0;  // which armed deadline is current
  bool timed_out_ = false;
  bool counted_ = false;  // this socket is counted as open
  bool place_granted_ = false;
  bool cancelled_ = false;  // only touched on the strand
  std::stop_source stop_;
};

}  // namespace velmora
