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
#include "firmware/send_backlog.hpp"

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
// How often a download's received bytes are read from the connection.
constexpr auto sample_period = std::chrono::milliseconds(100);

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
      : server_(server), stream_(std::move(socket)), client_(std::move(client)), unit_(unit), watch_(server.io_) {}

  void start() {
    beast::error_code ec;
    // A small send buffer keeps what the system holds for a slow unit small;
    // what counts as received is read from the connection all the same.
    stream_.socket().set_option(asio::socket_base::send_buffer_size(send_buffer), ec);
    read_request();
  }

  bool open() const { return open_; }
  bool unit() const { return unit_; }
  const std::string& client() const { return client_; }

  // Ends the connection. `failed`: the client's side ended it (reset,
  // closed, gone quiet) and a download under way is reported as failed; a
  // close of ours (a withdrawn unit, a stop) reports nothing.
  void close(bool failed = false) {
    if (!open_) return;
    open_ = false;
    if (tracker_) {
      if (failed) tracker_->ended();
      tracker_.reset();
    }
    watch_.cancel();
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
    if (!open_) return;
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
    tracker_.emplace(total_, client_, server_.events_, image_block);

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
    // What the system holds counts from here: the head, then the body.
    written_ = 0;
    body_start_ = head_.size();
    all_written_ = false;
    received_ = 0;
    last_growth_ = std::chrono::steady_clock::now();
    block_.clear();
    block_at_ = 0;
    stream_.expires_after(block_timeout);
    asio::async_write(stream_, asio::buffer(head_),
                      [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                        if (!self->open_) return;
                        if (ec) return self->close(true);
                        self->written_ += n;
                        self->send_block();
                      });
    watch();
  }

  // Reads the next block of the file and writes it out piece by piece, as
  // the connection takes it, so the bytes written are known at any time.
  void send_block() {
    if (block_at_ < block_.size()) return write_piece();
    block_.resize(image_block);
    std::size_t got = std::fread(block_.data(), 1, block_.size(), file_.get());
    if (std::ferror(file_.get())) return close(true);
    block_.resize(got);
    block_at_ = 0;
    if (got == 0) {
      // The whole file is written; it is delivered once the unit has
      // acknowledged every byte (the watch decides).
      file_.reset();
      std::vector<char>().swap(block_);
      all_written_ = true;
      return settle();
    }
    write_piece();
  }

  void write_piece() {
    stream_.expires_after(block_timeout);
    stream_.async_write_some(asio::buffer(block_.data() + block_at_, block_.size() - block_at_),
                             [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                               if (!self->open_) return;
                               if (ec) return self->close(true);
                               self->block_at_ += n;
                               self->written_ += n;
                               self->send_block();
                             });
  }

  // What the unit has received of the body: written minus what the system
  // still holds, or written, where the platform cannot tell.
  void sample() {
    if (!tracker_) return;
    std::uint64_t got = written_ > body_start_ ? written_ - body_start_ : 0;
    if (auto backlog = send_backlog(stream_.socket(), written_)) {
      if (!backlog->connected) return close(true);
      const std::uint64_t acknowledged = written_ > backlog->held ? written_ - backlog->held : 0;
      got = acknowledged > body_start_ ? acknowledged - body_start_ : 0;
    } else if (!all_written_) {
      // Without the platform's word, a byte counts once written; the last
      // ones once the whole body is out.
      got = std::min(got, total_ ? total_ - 1 : 0);
    }
    got = std::min(got, total_);
    if (got > received_) {
      received_ = got;
      last_growth_ = std::chrono::steady_clock::now();
    }
    tracker_->report(received_);
  }

  // Samples what the unit got until its whole image is there.
  void watch() {
    watch_.expires_after(sample_period);
    watch_.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (ec || !self->open_ || !self->tracker_) return;
      self->sample();
      if (!self->open_ || !self->tracker_) return;
      if (self->all_written_) return self->settle();
      self->watch();
    });
  }

  // The whole body is written: done once the unit has it all; a unit that
  // takes nothing more for a block's time is dropped.
  void settle() {
    if (!open_) return;
    sample();
    if (!open_) return;
    if (tracker_->complete() || total_ == 0) {
      watch_.cancel();
      tracker_.reset();
      responding_ = false;
      if (draining_) return close();
      return read_request();
    }
    if (std::chrono::steady_clock::now() - last_growth_ >= block_timeout) return close(true);
    watch_.expires_after(sample_period);
    watch_.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (!ec) self->settle();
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
  std::size_t block_at_ = 0;      // of block_, written already
  std::uint64_t total_ = 0;
  std::uint64_t written_ = 0;     // head and body, to the socket
  std::uint64_t body_start_ = 0;  // where the body begins in written_
  std::uint64_t received_ = 0;    // of the body, by the unit
  bool all_written_ = false;
  std::chrono::steady_clock::time_point last_growth_{};
  asio::steady_timer watch_;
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

void ImageServer::cut(const std::string& client_address) {
  std::lock_guard lock(state_mutex_);
  if (!thread_.joinable() || finished_) return;
  asio::post(io_, [this, client_address] {
    for (auto& weak : sessions_)
      if (auto session = weak.lock(); session && session->unit() && session->client() == client_address)
        session->close();
  });
}

std::optional<std::filesystem::path> ImageServer::image_for(const std::string& client_address) const {
  std::lock_guard lock(images_mutex_);
  if (auto it = images_.find(client_address); it != images_.end()) return it->second;
  return std::nullopt;
}

}  // namespace velmora::firmware
