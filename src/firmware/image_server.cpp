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
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <vector>

#include "core/logging.hpp"

namespace velmora::firmware {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::ip::tcp;

namespace {

const Logger log("RUZEHTTPThread");

// A client that sends nothing for this long, or takes this long to take
// one block, is dropped.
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
  Session(ImageServer& server, tcp::socket socket) : server_(server), stream_(std::move(socket)) {}

  void start() {
    beast::error_code ec;
    auto remote = stream_.socket().remote_endpoint(ec);
    if (ec) return;
    // A small send buffer keeps "bytes sent" close to "bytes the unit has":
    // the system would otherwise take megabytes of a slow unit's image at
    // once and report a download complete that the unit then drops.
    stream_.socket().set_option(asio::socket_base::send_buffer_size(send_buffer), ec);
    client_ = remote.address().is_v6() && remote.address().to_v6().is_v4_mapped()
                  ? asio::ip::make_address_v4(asio::ip::v4_mapped, remote.address().to_v6()).to_string()
                  : remote.address().to_string();
    read_request();
  }

  void close() {
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
    stream_.close();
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
    parser_->header_limit(16 * 1024);
    parser_->body_limit(64 * 1024);
    stream_.expires_after(idle_timeout);
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_request(ec); });
  }

  void on_request(beast::error_code ec) {
    if (ec || draining_) return close();  // the client closed, went quiet or sent no HTTP
    responding_ = true;
    const auto& request = parser_->get();
    if (request.method() != http::verb::get)
      return send_error(http::status::not_implemented,
                        "Unsupported method ('" + std::string(request.method_string()) + "')");
    auto image = server_.image_for(client_);
    if (!image) return send_error(http::status::not_found, "File not found");
    std::error_code size_ec;
    total_ = std::filesystem::file_size(*image, size_ec);
    file_.close();
    file_.clear();
    file_.open(*image, std::ios::binary);
    if (size_ec || !file_) {
      log.error("Cannot open firmware image " + image->string() + " for " + client_);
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
    file_.read(block_.data(), static_cast<std::streamsize>(block_.size()));
    std::size_t got = static_cast<std::size_t>(file_.gcount());
    if (file_.bad()) return close();
    if (got == 0) {
      // The whole file is out: free the block and wait for the next request
      // on the same connection, as the Keep-Alive head promised.
      file_.close();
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
    stream_.expires_after(block_timeout);
    asio::async_write(stream_, asio::buffer(head_),
                      [self = shared_from_this()](beast::error_code, std::size_t) { self->close(); });
  }

  ImageServer& server_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::string client_;
  std::string head_;
  std::ifstream file_;
  std::vector<char> block_;
  std::uint64_t total_ = 0;
  std::uint64_t sent_ = 0;
  std::optional<RUZeHTTPDownloadTracker> tracker_;
  bool responding_ = false;  // between a request and the end of its response
  bool draining_ = false;
};

ImageServer::ImageServer(DownloadEvents events, std::string bind_address, std::uint16_t port,
                         std::string server_name)
    : events_(std::move(events)),
      bind_address_(std::move(bind_address)),
      port_(port),
      server_name_(std::move(server_name)),
      acceptor_(io_) {}

ImageServer::~ImageServer() { stop_now(); }

std::optional<std::string> ImageServer::start() {
  std::lock_guard lock(state_mutex_);
  if (stopped_) return std::string("the server has been stopped");
  if (thread_.joinable()) return std::nullopt;
  try {
    tcp::endpoint endpoint(asio::ip::make_address_v4(bind_address_), port_);
    acceptor_.open(endpoint.protocol());
    acceptor_.set_option(tcp::acceptor::reuse_address(true));
    acceptor_.bind(endpoint);
    acceptor_.listen();
    bound_port_ = acceptor_.local_endpoint().port();
  } catch (const std::exception& e) {
    beast::error_code ignored;
    acceptor_.close(ignored);
    log.error(cat("Cannot listen on ", bind_address_, ":", port_, ": ", e.what()));
    return std::string(e.what());
  }
  accept_next();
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
        log.error(std::string("Error serving firmware: ") + e.what());
      }
    }
  });
  return std::nullopt;
}

void ImageServer::accept_next() {
  acceptor_.async_accept([this](beast::error_code ec, tcp::socket socket) {
    if (!acceptor_.is_open() || ec == asio::error::operation_aborted) return;
    if (ec) {
      // Out of descriptors or similar: try again shortly rather than spin.
      log.error("Accept failed: " + ec.message());
      auto timer = std::make_shared<asio::steady_timer>(io_, std::chrono::milliseconds(100));
      timer->async_wait([this, timer](beast::error_code wait_ec) {
        if (!wait_ec) accept_next();
      });
      return;
    }
    auto session = std::make_shared<Session>(*this, std::move(socket));
    std::erase_if(sessions_, [](const std::weak_ptr<Session>& s) { return s.expired(); });
    sessions_.push_back(session);
    session->start();
    accept_next();
  });
}

void ImageServer::on_shutdown() {
  std::lock_guard lock(state_mutex_);
  if (stopped_) return;
  stopped_ = true;
  if (!thread_.joinable()) return;
  auto stop_accepting = [this] {
    beast::error_code ignored;
    acceptor_.close(ignored);
    for (auto& weak : sessions_)
      if (auto session = weak.lock()) session->drain();
  };
  if (thread_.get_id() == std::this_thread::get_id()) return stop_accepting();
  // Waits until the socket is closed, so a new server can take the port.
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
    beast::error_code ignored;
    acceptor_.close(ignored);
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
  // An address not in flight gets the image only when there is no doubt
  // which one it wants.
  if (images_.empty()) return std::nullopt;
  const auto& first = images_.begin()->second;
  for (const auto& [address, image] : images_)
    if (image != first) return std::nullopt;
  return first;
}

}  // namespace velmora::firmware
