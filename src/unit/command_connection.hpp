#pragma once
// One TCP connection to a unit's command port: connect, one write, at most one
// read, close. Every step has a time limit so a silent unit cannot hold a
// worker, and a stop (the program closing) ends the step at once; failures
// throw CommandError with the system's text.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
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

class CommandConnection {
 public:
  CommandConnection(const std::string& ip, int port, CommandTimeouts timeouts = {},
                    std::stop_token stop = {});
  ~CommandConnection() { close(); }
  CommandConnection(const CommandConnection&) = delete;
  CommandConnection& operator=(const CommandConnection&) = delete;

  void send(std::string_view bytes);
  // One read of up to max bytes; empty when the unit closed without a word.
  std::string read_once(std::size_t max = 4096);
  void close();

 private:
  // Runs the pending operation; false (after cancelling it) when time ran out.
  bool finished_in_time(std::chrono::milliseconds limit);

  boost::asio::io_context io_;
  boost::asio::ip::tcp::socket socket_;
  CommandTimeouts timeouts_;
  std::stop_token stop_;
  // Stops io_ from the stopping thread (io_context::stop is thread-safe).
  std::unique_ptr<std::stop_callback<std::function<void()>>> on_stop_;
};

}  // namespace velmora
