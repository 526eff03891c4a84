#pragma once
// One TCP connection to a unit's command port: connect, one write, at most one
// read, close. Every step has a time limit so a silent unit cannot hold a
// worker; failures throw CommandError with the system's text.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <stdexcept>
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
  CommandConnection(const std::string& ip, int port, CommandTimeouts timeouts = {});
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
};

}  // namespace velmora
