// A stop ends an HTTP request at once, whatever the unit is doing: against
// loopback servers that accept and then never answer, never read an upload,
// or read a whole body and never reply. The deadline of the job a request
// belongs to ends it the same way, whatever its own time-out allows.
#include <gtest/gtest.h>

#include <boost/asio.hpp>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.hpp"
#include "web/http_session.hpp"
#include "web/upload_file.hpp"

namespace velmora {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using namespace std::chrono_literals;

// Accepts every connection on 127.0.0.1 and never writes a byte. `read`:
// takes all a client sends (the request is whole, the answer never comes);
// otherwise reads nothing, so an upload soon stops in the client's send.
class StallServer {
 public:
  explicit StallServer(bool read) : read_(read), acceptor_(io_, {asio::ip::make_address("127.0.0.1"), 0}) {
    accept();
    thread_ = std::thread([this] { io_.run(); });
  }
  ~StallServer() {
    io_.stop();
    thread_.join();
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()); }
  std::size_t accepted() {
    std::lock_guard lock(mutex_);
    return sockets_.size();
  }
  // Waits until `bytes` have arrived in all (the head included).
  void wait_read(std::size_t bytes) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return read_bytes_ >= bytes; });
  }

 private:
  void accept() {
    acceptor_.async_accept([this](boost::system::error_code ec, tcp::socket socket) {
      if (ec) return;
      auto kept = std::make_shared<tcp::socket>(std::move(socket));
      {
        std::lock_guard lock(mutex_);
        sockets_.push_back(kept);
        if (!read_) read_bytes_ += 1;  // "arrived": the connection is there
      }
      changed_.notify_all();
      if (read_) take(kept);
      accept();
    });
  }
  void take(const std::shared_ptr<tcp::socket>& socket) {
    socket->async_read_some(asio::buffer(block_), [this, socket](boost::system::error_code ec, std::size_t n) {
      if (ec) return;
      {
        std::lock_guard lock(mutex_);
        read_bytes_ += n;
      }
      changed_.notify_all();
      take(socket);
    });
  }

  bool read_;
  asio::io_context io_;
  tcp::acceptor acceptor_;
  char block_[65536];
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::shared_ptr<tcp::socket>> sockets_;
  std::size_t read_bytes_ = 0;
  std::thread thread_;
};

// Long enough that a request which ignores its stop fails by time-out
// instead of by cancel (and the test reports it), never hangs.
RequestLimits patient() {
  RequestLimits limits;
  limits.total = 120s;
  return limits;
}

TEST(HttpSessionStop, EndsAStalledRequestAsCancelled) {
  testing::TempDir dir;
  const auto image_path = dir / "image.bin";
  testing::write_file(image_path, std::string(32u << 20, 'i'));  // far more than the socket buffers hold
  const std::string form_value(200000, 'f');

  struct Case {
    const char* what;
    bool server_reads;
    // Bytes the server must have before the stop: the request is under way.
    std::size_t arrived;
    std::function<void(HttpSession&, const std::string&)> request;
  };
  const std::vector<Case> cases = {
      {"a page that never answers", false, 1,
       [](HttpSession& s, const std::string& base) { s.get(base + "/login.php", patient()); }},
      {"an upload the unit stops reading", false, 1,
       [&](HttpSession& s, const std::string& base) {
         UploadFile image(image_path);
         s.post_parts(base + "/localplay.php", {{"executesave", "executesave"}, {"file", "", &image, "image.bin", ""}},
                      patient());
       }},
      {"a form read whole and never answered", true, form_value.size(),
       [&](HttpSession& s, const std::string& base) {
         s.post_form(base + "/netlinx.php", {{"ipurl", form_value}}, patient());
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StallServer unit(c.server_reads);
    std::stop_source stop;
    std::optional<HttpError> error;
    bool answered = false;
    std::thread worker([&] {
      HttpSession session(false, stop.get_token());
      try {
        c.request(session, unit.base());
        answered = true;
      } catch (const HttpError& e) {
        error = e;
      }
    });
    unit.wait_read(c.arrived);
    stop.request_stop();
    worker.join();
    EXPECT_FALSE(answered);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->failure(), HttpFailure::cancelled) << error->what();
    EXPECT_EQ(unit.accepted(), 1u);
  }
}

TEST(HttpSessionStop, AStoppedSessionSendsNothingMore) {
  StallServer unit(true);
  std::stop_source stop;
  HttpSession session(false, stop.get_token());
  stop.request_stop();
  for (int request = 0; request < 2; ++request) {
    try {
      session.get(unit.base() + "/login.php", patient());
      ADD_FAILURE() << "answered after the stop";
    } catch (const HttpError& e) {
      EXPECT_EQ(e.failure(), HttpFailure::cancelled) << e.what();
    }
  }
  EXPECT_EQ(unit.accepted(), 0u);
}

// The requests' own time-out (120 s) is far off: only the job's deadline
// can end them with its text, and a request after the deadline never starts.
TEST(HttpSessionDeadline, EndsAtTheJobsDeadlineNotAtItsOwnTimeOut) {
  testing::TempDir dir;
  const auto image_path = dir / "image.bin";
  testing::write_file(image_path, std::string(32u << 20, 'i'));
  struct Case {
    const char* what;
    bool server_reads;
    std::chrono::milliseconds deadline_in;  // from the request's start
    std::size_t connections;                // the server accepted
    std::function<void(HttpSession&, const std::string&, const RequestLimits&)> request;
  };
  auto get = [](HttpSession& s, const std::string& base, const RequestLimits& l) { s.get(base + "/localplay.php", l); };
  const std::vector<Case> cases = {
      {"a poll that never answers", true, 300ms, 1, get},
      {"an upload the unit stops reading", false, 300ms, 1,
       [&](HttpSession& s, const std::string& base, const RequestLimits& l) {
         UploadFile image(image_path);
         s.post_parts(base + "/localplay.php", {{"file", "", &image, "image.bin", ""}}, l);
       }},
      {"a request after the deadline", true, -1ms, 0, get},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StallServer unit(c.server_reads);
    HttpSession session(false);
    RequestLimits limits = patient();
    limits.deadline = std::chrono::steady_clock::now() + c.deadline_in;
    try {
      c.request(session, unit.base(), limits);
      ADD_FAILURE() << "answered";
    } catch (const HttpError& e) {
      EXPECT_STREQ(e.what(), job_time_limit_text);
      EXPECT_EQ(e.failure(), HttpFailure::timed_out);
    }
    if (c.connections) unit.wait_read(1);  // the request was under way when it ended
    EXPECT_EQ(unit.accepted(), c.connections);
  }
}

}  // namespace
}  // namespace velmora
