// The HTTP session against small servers on loopback addresses: where its
// redirects may lead (and the redirect rule itself), and how much of an
// answer it reads.
#include <gtest/gtest.h>

#include <boost/asio.hpp>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.hpp"
#include "web/http_session.hpp"
#include "web/redirect_rule.hpp"
#include "web/upload_file.hpp"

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

// Hostile redirects of a unit's answers: a form with the password, or an
// upload, must reach no other place than the one asked, not even another
// port of the unit's own host; an upload is sent once, never again.
TEST(HttpSessionRedirects, FollowedOnlyToTheSamePlace) {
  // Anything that reaches these has left the unit.
  TinyServer stranger("127.0.0.2", [](tcp::socket& s, const Request&) { reply(s, "200 OK", "", "thanks"); });
  TinyServer other_port("127.0.0.1", [](tcp::socket& s, const Request&) { reply(s, "200 OK", "", "thanks"); });
  testing::TempDir dir;
  const auto image_path = dir / "image.png";
  testing::write_file(image_path, std::string(256 * 1024, 'i'));
  enum Send { form, upload, typed_upload };  // a typed upload names its content type
  const std::string other_place = "http://127.0.0.1:" + other_port.base().substr(other_port.base().rfind(':') + 1);
  struct Case {
    const char* status;
    std::string location;  // "*" for the address asked
    Send send;
    std::string error;     // empty: followed
    const char* second_method = "";  // of the request after the redirect
  };
  const Case cases[] = {
      {"307 Temporary Redirect", stranger.base() + "/login.php", form, "Redirect to another host refused (127.0.0.2)"},
      {"308 Permanent Redirect", stranger.base() + "/login.php", form, "Redirect to another host refused (127.0.0.2)"},
      {"302 Found", stranger.base() + "/login.php", form, "Redirect to another host refused (127.0.0.2)"},
      {"307 Temporary Redirect", other_port.base() + "/steal", form,
       "Redirect to another port refused (" + other_place + ")"},
      {"301 Moved Permanently", other_port.base() + "/steal", form,
       "Redirect to another port refused (" + other_place + ")"},
      {"307 Temporary Redirect", "/again.php", form, "", "POST"},
      {"303 See Other", "/done.php", form, "", "GET"},
      {"307 Temporary Redirect", "*", upload, "Upload redirected (307 to *), not sent again"},
      {"302 Found", "/done.php", upload, "Upload redirected (302 to *), not sent again"},
      {"308 Permanent Redirect", other_port.base() + "/steal", typed_upload,
       "Upload redirected (308 to " + other_place + "), not sent again"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.status) + " to " + c.location);
    TinyServer unit("127.0.0.1", [&](tcp::socket& s, const Request& r) {
      std::string location = c.location == "*" ? unit.base() + "/login.php" : c.location;
      if (r.head.rfind("POST /login.php", 0) == 0) reply(s, c.status, "Location: " + location + "\r\n", "");
      else reply(s, "200 OK", "", "arrived");
    });
    HttpSession session;
    std::string url = unit.base() + "/login.php";
    auto send = [&] {
      if (c.send == upload) {
        UploadFile image(image_path);
        return session.post_parts(url, {{"scaleselect", "1280x720"}, {"file", "", &image, "image.png", ""}});
      }
      if (c.send == typed_upload) {
        UploadFile image(image_path);
        return session.post_parts(url, {{"file", "", &image, "image.png", "image/png"}});
      }
      return session.post_form(url, {{"username", "admin"}, {"password", "secret"}});
    };
    if (!c.error.empty()) {
      std::string expected = c.error;
      if (auto star = expected.find('*'); star != std::string::npos) expected.replace(star, 1, unit.base());
      try {
        send();
        ADD_FAILURE() << "followed";
      } catch (const HttpError& e) {
        EXPECT_EQ(e.failure(), HttpFailure::redirect_refused);
        EXPECT_EQ(e.what(), expected);
      }
      // Sent once, to the unit only.
      EXPECT_EQ(unit.requests().size(), 1u);
      continue;
    }
    HttpResponse r = send();
    EXPECT_EQ(r.body, "arrived");
    auto seen = unit.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].head.rfind(c.second_method, 0), 0u) << seen[1].head;
    // A 307 repeats the form on the unit; a 303 leaves it behind.
    EXPECT_EQ(seen[1].body, std::string(c.second_method) == "POST" ? "username=admin&password=secret" : "");
  }
  EXPECT_TRUE(stranger.requests().empty());
  EXPECT_TRUE(other_port.requests().empty());
}

// The rule itself, also for https, which the loopback servers here do not
// speak: the unit's own move from http:80 to https:443 is the one change of
// scheme or port it follows.
TEST(RedirectRule, WhereARedirectMayLead) {
  struct Case {
    const char* from;
    const char* to;
    const char* refusal;  // nullptr: followed
  } cases[] = {
      {"http://10.0.0.5/login.php", "http://10.0.0.5/index.php", nullptr},
      {"http://10.0.0.5/login.php", "HTTP://10.0.0.5:80/index.php", nullptr},
      {"http://10.0.0.5/login.php", "https://10.0.0.5/login.php", nullptr},
      {"http://10.0.0.5:80/login.php", "https://10.0.0.5:443/login.php", nullptr},
      {"https://10.0.0.5/login.php", "https://10.0.0.5/index.php", nullptr},
      {"https://10.0.0.5/login.php", "http://10.0.0.5/login.php", "Redirect from https to http refused"},
      {"https://10.0.0.5/login.php", "https://10.0.0.5:8443/login.php",
       "Redirect to another port refused (https://10.0.0.5:8443)"},
      {"http://10.0.0.5/login.php", "http://10.0.0.5:8081/steal",
       "Redirect to another port refused (http://10.0.0.5:8081)"},
      {"http://10.0.0.5/login.php", "https://10.0.0.5:8443/login.php",
       "Redirect to another port refused (https://10.0.0.5:8443)"},
      {"http://10.0.0.5:8080/login.php", "https://10.0.0.5/login.php",
       "Redirect to another port refused (https://10.0.0.5:443)"},
      {"http://10.0.0.5:8080/login.php", "http://10.0.0.5/login.php",
       "Redirect to another port refused (http://10.0.0.5:80)"},
      {"http://10.0.0.5/login.php", "http://10.0.0.6/login.php", "Redirect to another host refused (10.0.0.6)"},
      {"http://10.0.0.5/login.php", "ftp://10.0.0.5/login.php",
       "Redirect to an address that is not http or https refused"},
      // The text names the place only: no login part, path or query of the target.
      {"http://10.0.0.5/login.php", "http://user:pw@10.0.0.5:81/x?token=abc",
       "Redirect to another port refused (http://10.0.0.5:81)"},
  };
  for (const auto& c : cases) {
    auto refusal = redirect_refusal(c.from, c.to);
    if (!c.refusal) {
      EXPECT_FALSE(refusal) << c.from << " -> " << c.to << ": " << *refusal;
    } else {
      EXPECT_EQ(refusal.value_or("followed"), c.refusal) << c.from << " -> " << c.to;
    }
  }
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
      EXPECT_EQ(e.failure(), HttpFailure::too_large) << path << ": " << e.what();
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
