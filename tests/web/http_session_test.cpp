// The HTTP session against small servers on loopback addresses: where its
// redirects may lead, and how much of an answer it reads.
#include <gtest/gtest.h>

#include <boost/asio.hpp>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "web/http_session.hpp"

namespace velmora {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

// One request as the server read it: the head and the body.
struct Request {
  std::string head;
  std::string body;
};

// A server on one loopback address that answers each request, one connection
// at a time, with what `answer` writes to the socket; it records every request.
class TinyServer {
 public:
  using Answer = std::function<void(tcp::socket&, const Request&)>;
  TinyServer(const char* address, Answer answer)
      : acceptor_(io_, {asio::ip::make_address(address), 0}), answer_(std::move(answer)) {
    thread_ = std::thread([this] { serve(); });
  }
  ~TinyServer() {
    stop_ = true;
    // Wakes the accept with a connection of its own.
    boost::system::error_code ec;
    tcp::socket poke(io_);
    poke.connect(acceptor_.local_endpoint(), ec);
    thread_.join();
  }
  std::string base() const {
    auto e = acceptor_.local_endpoint();
    return "http://" + e.address().to_string() + ":" + std::to_string(e.port());
  }
  std::vector<Request> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  void serve() {
    while (!stop_) {
      tcp::socket socket(io_);
      boost::system::error_code ec;
      acceptor_.accept(socket, ec);
      if (ec || stop_) return;
      Request r;
      std::string data;
      asio::read_until(socket, asio::dynamic_buffer(data), "\r\n\r\n", ec);
      if (ec) continue;
      auto end = data.find("\r\n\r\n") + 4;
      r.head = data.substr(0, end);
      std::size_t length = 0;
      if (auto at = r.head.find("Content-Length: "); at != std::string::npos) length = std::stoul(r.head.substr(at + 16));
      r.body = data.substr(end);
      if (r.body.size() < length) {
        std::string rest(length - r.body.size(), '\0');
        asio::read(socket, asio::buffer(rest), ec);
        r.body += rest;
      }
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(r);
      }
      answer_(socket, r);
      socket.shutdown(tcp::socket::shutdown_both, ec);
    }
  }

  asio::io_context io_;
  tcp::acceptor acceptor_;
  Answer answer_;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<Request> requests_;
  std::thread thread_;
};

void reply(tcp::socket& s, const std::string& status, const std::string& headers, const std::string& body) {
  std::string text = "HTTP/1.1 " + status + "\r\nConnection: close\r\nContent-Length: " + std::to_string(body.size()) +
                     "\r\n" + headers + "\r\n" + body;
  boost::system::error_code ec;
  asio::write(s, asio::buffer(text), ec);
}

TEST(HttpSessionRedirects, FollowedOnlyOnTheSameHost) {
  // Anything that reaches this host has left the unit.
  TinyServer stranger("127.0.0.2", [](tcp::socket& s, const Request&) { reply(s, "200 OK", "", "thanks"); });
  struct Case {
    const char* status;
    std::string location;
    bool followed;
    const char* second_method;  // of the request after the redirect
  };
  const Case cases[] = {
      {"307 Temporary Redirect", stranger.base() + "/login.php", false, ""},
      {"308 Permanent Redirect", stranger.base() + "/login.php", false, ""},
      {"302 Found", stranger.base() + "/login.php", false, ""},
      {"307 Temporary Redirect", "/again.php", true, "POST"},
      {"303 See Other", "/done.php", true, "GET"},
  };
  for (const auto& c : cases) {
    TinyServer unit("127.0.0.1", [&](tcp::socket& s, const Request& r) {
      if (r.head.rfind("POST /login.php", 0) == 0) reply(s, c.status, "Location: " + c.location + "\r\n", "");
      else reply(s, "200 OK", "", "arrived");
    });
    HttpSession session;
    std::string url = unit.base() + "/login.php";
    if (!c.followed) {
      try {
        session.post_form(url, {{"username", "admin"}, {"password", "secret"}});
        ADD_FAILURE() << c.status << " to " << c.location << " was followed";
      } catch (const HttpError& e) {
        EXPECT_EQ(e.curl_code(), HttpError::redirect_refused) << e.what();
      }
      continue;
    }
    HttpResponse r = session.post_form(url, {{"username", "admin"}, {"password", "secret"}});
    EXPECT_EQ(r.body, "arrived") << c.status;
    auto seen = unit.requests();
    ASSERT_EQ(seen.size(), 2u) << c.status;
    EXPECT_EQ(seen[1].head.rfind(c.second_method, 0), 0u) << seen[1].head;
    // A 307 repeats the form on the unit; a 303 leaves it behind.
    EXPECT_EQ(seen[1].body, std::string(c.second_method) == "POST" ? "username=admin&password=secret" : "");
  }
  EXPECT_TRUE(stranger.requests().empty());
}

TEST(HttpSessionLimits, AnswersOverTheCapAreNotReadOn) {
  const std::string two_mib(2u << 20, 'x');
  std::atomic<bool> writer_stopped{false};
  TinyServer unit("127.0.0.1", [&](tcp::socket& s, const Request& r) {
    if (r.head.rfind("GET /endless", 0) == 0) {
      // No length announced, and no end: only the reader can stop it.
      std::string head = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n";
      boost::system::error_code ec;
      asio::write(s, asio::buffer(head), ec);
      std::string block(64 * 1024, 'y');
      while (!ec) asio::write(s, asio::buffer(block), ec);
      writer_stopped = true;
      return;
    }
    reply(s, "200 OK", "", two_mib);
  });
  HttpSession session;
  for (const char* path : {"/big", "/endless"}) {
    try {
      session.get(unit.base() + path);
      ADD_FAILURE() << path << " was read whole";
    } catch (const HttpError& e) {
      EXPECT_TRUE(e.too_large()) << path << ": " << e.what();
      EXPECT_STREQ(e.what(), "Answer larger than 1 MiB, not read");
    }
  }
  RequestLimits larger;
  larger.max_body = 4u << 20;
  EXPECT_EQ(session.get(unit.base() + "/big", larger).body.size(), two_mib.size());
  // The endless writer saw its connection closed: it is served on the
  // server's one thread, which has since answered the next request.
  EXPECT_TRUE(writer_stopped);
}

}  // namespace
}  // namespace velmora
