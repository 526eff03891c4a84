#include "firmware/image_server.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <ctime>
#ifdef __linux__
#include <pthread.h>
#endif
#include <algorithm>
#include <future>
#include <memory>
#include <sstream>
#include <vector>

#include "core/file_system.hpp"
#include "core/logging.hpp"
#include "firmware/library_file.hpp"

namespace velmora::firmware {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::ip::tcp;

namespace {

const Logger server_log("RUZEHTTPThread");

// A unit that sends nothing for this long, or takes this long to take one
// block, is dropped.
constexpr auto idle_timeout = std::chrono::seconds(30);
constexpr auto block_timeout = std::chrono::seconds(60);
constexpr int send_buffer = 256 * 1024;

// The Date header's form (IMF-fixdate), independent of the locale.
std::string http_date() {
  static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char text[40];
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[tm.tm_wday], tm.tm_mday,
                months[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return text;
}

template <class Header>
std::string head_text(const Header& head) {
  std::ostringstream out;
  out << head;
  return out.str();
}

}  // namespace

class ImageServer::Session : public std::enable_shared_from_this<Session> {
 public:
  Session(ImageServer& server, tcp::socket socket, std::string client, bool unit)
      : server_(server), stream_(std::move(socket)), client_(std::move(client)), unit_(unit) {}

  void start() {
    beast::error_code ec;
    // A small send buffer keeps "bytes sent" close to "bytes the unit has":
    // the system would otherwise take megabytes of a slow unit's image at
    // once and report a download complete that the unit then drops.
    stream_.socket().set_option(asio::socket_base::send_buffer_size(send_buffer), ec);
    read_request();
  }

  bool open() const { return open_; }
  bool unit() const { return unit_; }
  const std::string& client() const { return client_; }

  void close() {
    open_ = false;
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
    stream_.close();
    file_.reset();
  }

  // The server is stopping: an idle connection goes now, a response under
  // way is finished first.
  void drain() {
    draining_ = true;
    if (!responding_) close();
  }

 private:
  void read_request() {
    parser_.emplace();
    // Another host only gets its refusal: a short request, soon.
    parser_->header_limit(unit_ ? 16 * 1024 : 4 * 1024);
    parser_->body_limit(unit_ ? 64 * 1024 : 1024);
    if (unit_) stream_.expires_after(idle_timeout);
    else stream_.expires_after(stranger_timeout);
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_request(ec); });
  }

  void on_request(beast::error_code ec) {
    if (ec || draining_) return close();  // the client closed, went quiet or sent no HTTP
    responding_ = true;
    if (!unit_) return send_error(http::status::forbidden, "Forbidden");
    const auto& request = parser_->get();
    if (request.method() != http::verb::get)
      return send_error(http::status::not_implemented,
                        "Unsupported method ('" + std::string(request.method_string()) + "')");
    // A unit whose upgrade ended since it connected is served no more.
    auto image = server_.image_for(client_);
    if (!image) return send_error(http::status::forbidden, "Forbidden");
    std::string error;
    file_.reset(open_regular_file(*image, total_, error, LinkRule::refuse));
    if (!file_) {
      server_log.error("Cannot open firmware image for " + client_ + ": " + error);
      return send_error(http::status::not_found, "File not found");
    }
    tracker_.emplace(total_, client_, server_.events_);
    sent_ = 0;

    http::response_header<> head;
    head.version(10);
    head.result(http::status::ok);
    head.set("Server", server_.server_name_);
    head.set("Date", http_date());
    head.set("Content-type", "application/octet-stream");
    head.set("Accept-Ranges", "bytes");
    head.set("Content-Length", std::to_string(total_));
    head.set("Keep-Alive", "timeout=5, max=100");
    head.set("Connection", "Keep-Alive");
    head_ = head_text(head);
    stream_.expires_after(block_timeout);
    asio::async_write(stream_, asio::buffer(head_),
                      [self = shared_from_this()](beast::error_code ec, std::size_t) {
                        if (ec) return self->close();
                        self->send_block();
                      });
  }

  void send_block() {
    block_.resize(image_block);
    std::size_t got = std::fread(block_.data(), 1, block_.size(), file_.get());
    if (std::ferror(file_.get())) return close();
    if (got == 0) {
      // The whole file is out: free the block and wait for the next request
      // on the same connection, as the Keep-Alive head promised.
      file_.reset();
      std::vector<char>().swap(block_);
      tracker_.reset();
      responding_ = false;
      if (draining_) return close();
      return read_request();
    }
    stream_.expires_after(block_timeout);
    asio::async_write(stream_, asio::buffer(block_.data(), got),
                      [self = shared_from_this(), got](beast::error_code ec, std::size_t) {
                        if (ec) return self->close();
                        self->sent_ += got;
                        self->tracker_->report(self->sent_);
                        self->send_block();
                      });
  }

  void send_error(http::status status, const std::string& explanation) {
    std::string body = "<html><head><title>Error response</title></head><body><h1>Error response</h1><p>" +
                       std::to_string(static_cast<int>(status)) + " " + explanation + "</p></body></html>\n";
    http::response_header<> head;
    head.version(10);
    head.result(status);
    head.set("Server", server_.server_name_);
    head.set("Date", http_date());
    head.set("Connection", "close");
    head.set("Content-Type", "text/html;charset=utf-8");
    head.set("Content-Length", std::to_string(body.size()));
    head_ = head_text(head) + body;
    if (unit_) stream_.expires_after(block_timeout);
    else stream_.expires_after(stranger_timeout);
    asio::async_write(stream_, asio::buffer(head_),
                      [self = shared_from_this()](beast::error_code, std::size_t) { self->close(); });
  }

  ImageServer& server_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::string client_;
  bool unit_;  // in flight when it connected
  std::string head_;
  LibraryStream file_;
  std::vector<char> block_;
  std::uint64_t total_ = 0;
  std::uint64_t sent_ = 0;
  std::optional<RUZeHTTPDownloadTracker> tracker_;
  bool open_ = true;
  bool responding_ = false;  // between a request and the end of its response
  bool draining_ = false;
};

ImageServer::ImageServer(DownloadEvents events, std::uint16_t port, std::string server_name)
    : events_(std::move(events)), port_(port), server_name_(std::move(server_name)) {}

ImageServer::~ImageServer() { stop_now(); }

std::optional<std::string> ImageServer::listen(const std::string& address) {
  std::lock_guard lock(state_mutex_);
  if (stopped_) return std::string("the server has been stopped");
  if (std::find(listening_.begin(), listening_.end(), address) != listening_.end()) return std::nullopt;
  auto acceptor = std::make_unique<tcp::acceptor>(io_);
  const std::uint16_t port = port_ ? port_ : bound_port_.load();
  try {
    tcp::endpoint endpoint(asio::ip::make_address_v4(address), port);
    acceptor->open(endpoint.protocol());
    acceptor->set_option(tcp::acceptor::reuse_address(true));
    acceptor->bind(endpoint);
    acceptor->listen();
    if (!bound_port_) bound_port_ = acceptor->local_endpoint().port();
  } catch (const std::exception& e) {
    beast::error_code ignored;
    acceptor->close(ignored);
    server_log.error(cat("Cannot listen on ", address, ":", port, ": ", e.what()));
    return std::string(e.what());
  }
  tcp::acceptor& accepting = *acceptor;
  acceptors_.push_back(std::move(acceptor));
  listening_.push_back(address);
  asio::post(io_, [this, &accepting] { accept_next(accepting); });
  if (thread_.joinable()) return std::nullopt;
  finished_ = false;
  thread_ = std::thread([this] {
#ifdef __linux__
    pthread_setname_np(pthread_self(), "RUZEHTTPThread");
#endif
    while (true) {
      try {
        io_.run();
        finished_ = true;
        return;
      } catch (const std::exception& e) {
        // A failing progress handler must not take the server down.
        server_log.error(std::string("Error serving firmware: ") + e.what());
      }
    }
  });
  return std::nullopt;
}

void ImageServer::accept_next(tcp::acceptor& acceptor) {
  acceptor.async_accept([this, &acceptor](beast::error_code ec, tcp::socket socket) {
    if (!acceptor.is_open() || ec == asio::error::operation_aborted) return;
    if (ec) {
      // Out of descriptors or similar: try again shortly rather than spin.
      server_log.error("Accept failed: " + ec.message());
      auto timer = std::make_shared<asio::steady_timer>(io_, std::chrono::milliseconds(100));
      timer->async_wait([this, timer, &acceptor](beast::error_code wait_ec) {
        if (!wait_ec && acceptor.is_open()) accept_next(acceptor);
      });
      return;
    }
    admit(std::move(socket));
    accept_next(acceptor);
  });
}

void ImageServer::admit(tcp::socket socket) {
  beast::error_code ec;
  auto remote = socket.remote_endpoint(ec);
  if (ec) return;
  std::string client = remote.address().is_v6() && remote.address().to_v6().is_v4_mapped()
                           ? asio::ip::make_address_v4(asio::ip::v4_mapped, remote.address().to_v6()).to_string()
                           : remote.address().to_string();
  const bool unit = image_for(client).has_value();
  std::erase_if(sessions_, [](const std::weak_ptr<Session>& s) { return s.expired(); });
  std::size_t held = 0;
  for (const auto& weak : sessions_)
    if (auto s = weak.lock(); s && s->open() && s->unit() == unit && (!unit || s->client() == client)) ++held;
  if (held >= (unit ? unit_connection_limit : stranger_connection_limit)) {
    server_log.debug("Closing a connection over the limit from " + client);
    socket.close(ec);
    return;
  }
  auto session = std::make_shared<Session>(*this, std::move(socket), std::move(client), unit);
  sessions_.push_back(session);
  session->start();
}

void ImageServer::close_listeners() {
  beast::error_code ignored;
  for (auto& acceptor : acceptors_) acceptor->close(ignored);
}

void ImageServer::on_shutdown() {
  std::lock_guard lock(state_mutex_);
  if (stopped_) return;
  stopped_ = true;
  if (!thread_.joinable()) return;
  auto stop_accepting = [this] {
    close_listeners();
    for (auto& weak : sessions_)
      if (auto session = weak.lock()) session->drain();
  };
  if (thread_.get_id() == std::this_thread::get_id()) return stop_accepting();
  // Waits until the sockets are closed, so a new server can take the port.
  std::promise<void> closed;
  asio::post(io_, [&] {
    stop_accepting();
    closed.set_value();
  });
  closed.get_future().wait();
}

void ImageServer::stop_now() {
  std::lock_guard lock(state_mutex_);
  stopped_ = true;
  if (!thread_.joinable()) return;
  asio::post(io_, [this] {
    close_listeners();
    for (auto& weak : sessions_)
      if (auto session = weak.lock()) session->close();
    sessions_.clear();
    io_.stop();
  });
  if (thread_.get_id() == std::this_thread::get_id()) thread_.detach();
  else thread_.join();
  finished_ = true;
}

void ImageServer::serve(const std::string& client_address, std::filesystem::path image) {
  std::lock_guard lock(images_mutex_);
  images_[client_address] = std::move(image);
}

void ImageServer::withdraw(const std::string& client_address) {
  std::lock_guard lock(images_mutex_);
  images_.erase(client_address);
}

std::optional<std::filesystem::path> ImageServer::image_for(const std::string& client_address) const {
  std::lock_guard lock(images_mutex_);
  if (auto it = images_.find(client_address); it != images_.end()) return it->second;
  return std::nullopt;
}

}  // namespace velmora::firmware
