#pragma once
// The firmware image server (RUZEHTTPThread): an HTTP server on port 50005
// of every local address from which units fetch their image. It serves any
// number of clients at once on its own thread, picks each client's image by
// the client's address (a client whose address was not given an image gets
// the image only when exactly one is being served; otherwise 404), streams
// it in 1 MiB blocks after an HTTP/1.0 head with the units' expected
// headers, and keeps one progress tracker per request. Progress callbacks
// run on the server's thread. Other methods than GET get 501. Withdrawing
// one address's image never cuts another client's transfer, and a stop lets
// the transfers under way finish.
#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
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

class ImageServer {
 public:
  explicit ImageServer(DownloadEvents events, std::string bind_address = "0.0.0.0",
                       std::uint16_t port = image_server_port, std::string server_name = "Velmora");
  ~ImageServer();
  ImageServer(const ImageServer&) = delete;
  ImageServer& operator=(const ImageServer&) = delete;

  // Opens the listening socket and starts serving on a new thread. Returns
  // the error text when the socket cannot be opened (the port taken, an
  // address not on this machine); a stopped server does not start again.
  std::optional<std::string> start();
  // Stops serving: the listening socket is closed when it returns (the port
  // is free again); a response under way is finished and then its
  // connection closed, idle connections are closed at once. The thread ends
  // by itself once the last response is out (finished()). Safe to call more
  // than once, before start(), and from one of its own callbacks.
  void on_shutdown();
  // Closes the listening socket and every connection, transfers in progress
  // included, and waits for the thread: no callback runs after it returns.
  // Not from one of its own callbacks. The destructor does this.
  void stop_now();
  // True once the serving thread has ended (or never started).
  bool finished() const { return finished_.load(); }
  // The port listened on (the given one, or the one the system chose for 0).
  std::uint16_t port() const { return bound_port_; }

  // The image for requests from `client_address` (dotted IPv4).
  void serve(const std::string& client_address, std::filesystem::path image);
  void withdraw(const std::string& client_address);
  // The image a request from that address gets, if any.
  std::optional<std::filesystem::path> image_for(const std::string& client_address) const;

 private:
  class Session;

  void accept_next();

  DownloadEvents events_;
  std::string bind_address_;
  std::uint16_t port_;
  std::uint16_t bound_port_ = 0;
  std::string server_name_;

  mutable std::mutex images_mutex_;
  std::map<std::string, std::filesystem::path> images_;

  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::vector<std::weak_ptr<Session>> sessions_;  // touched on the server's thread only
  std::thread thread_;
  std::mutex state_mutex_;
  bool stopped_ = false;
  std::atomic<bool> finished_{true};
};

}  // namespace velmora::firmware
