#pragma once
// The firmware image server (RUZEHTTPThread): an HTTP server on port 50005
// of the addresses the units were told to fetch from (one listening socket
// per address), on its own thread. It serves only the units in flight, each
// its own image, picked by the address the request comes from; any other
// host gets 403 and reports nothing. A unit may hold at most two connections
// at once; other hosts at most 16 together, each given a few seconds to ask
// before it is closed, and further ones are closed unanswered. An image
// goes out in 1 MiB blocks after an HTTP/1.0 head with the units' expected
// headers, with one progress tracker per request, credited to the requesting
// unit only. Progress callbacks run on the server's thread. Other methods
// than GET get 501. Withdrawing one address's image never cuts another
// client's transfer, and a stop lets the transfers under way finish.
//
// A download is complete when the unit has received every byte: the
// connection tells what it has acknowledged (send_backlog.hpp), progress
// counts that, and a connection that ends before the last byte is reported
// as a failed download.
#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "firmware/download_tracker.hpp"

namespace velmora::firmware {

inline constexpr std::uint16_t image_server_port = 50005;
inline constexpr std::size_t image_block = 1048576;
// Connections one unit in flight may hold at once (a fetch and a retry).
inline constexpr std::size_t unit_connection_limit = 2;
// Connections of hosts that are not in flight, all together.
inline constexpr std::size_t stranger_connection_limit = 16;
// How long such a host may take to send its request before it is closed.
inline constexpr std::chrono::seconds stranger_timeout{5};

class ImageServer {
 public:
  explicit ImageServer(DownloadEvents events, std::uint16_t port = image_server_port,
                       std::string server_name = "Velmora");
  ~ImageServer();
  ImageServer(const ImageServer&) = delete;
  ImageServer& operator=(const ImageServer&) = delete;

  // Listens on `address` (dotted IPv4) as well, on the server's port, and
  // serves on the server's thread from the first address on; an address
  // listened on already is kept. Returns the error text when the socket
  // cannot be opened (the port taken, an address not on this machine); a
  // stopped server listens no more.
  std::optional<std::string> listen(const std::string& address);
  // Stops serving: the listening sockets are closed when it returns (the
  // port is free again); a response under way is finished and then its
  // connection closed, idle connections are closed at once. The thread ends
  // by itself once the last response is out (finished()). Safe to call more
  // than once, before listen(), and from one of its own callbacks.
  void on_shutdown();
  // Closes the listening sockets and every connection, transfers in
  // progress included, and waits for the thread: no callback runs after it
  // returns. Not from one of its own callbacks. The destructor does this.
  void stop_now();
  // True once the serving thread has ended (or never started).
  bool finished() const { return finished_.load(); }
  // The port listened on (the given one, or the one the system chose for 0
  // at the first address, then kept for the others).
  std::uint16_t port() const { return bound_port_; }

  // The image for requests from `client_address` (dotted IPv4): the unit is
  // in flight until withdrawn.
  void serve(const std::string& client_address, std::filesystem::path image);
  void withdraw(const std::string& client_address);
  // Closes the connections of that unit, transfers under way included, and
  // reports nothing of them (the unit's attempt is over). Any thread.
  void cut(const std::string& client_address);
  // The image a request from that address gets, if any.
  std::optional<std::filesystem::path> image_for(const std::string& client_address) const;

 private:
  class Session;

  void accept_next(boost::asio::ip::tcp::acceptor& acceptor);
  void admit(boost::asio::ip::tcp::socket socket);
  void close_listeners();

  DownloadEvents events_;
  std::uint16_t port_;
  std::atomic<std::uint16_t> bound_port_{0};
  std::string server_name_;

  mutable std::mutex images_mutex_;
  std::map<std::string, std::filesystem::path> images_;

  boost::asio::io_context io_;
  // Added under state_mutex_; closed on the server's thread.
  std::vector<std::unique_ptr<boost::asio::ip::tcp::acceptor>> acceptors_;
  std::vector<std::string> listening_;
  std::vector<std::weak_ptr<Session>> sessions_;  // touched on the server's thread only
  std::thread thread_;
  std::mutex state_mutex_;
  bool stopped_ = false;
  std::atomic<bool> finished_{true};
};

}  // namespace velmora::firmware
