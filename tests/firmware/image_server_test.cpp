// The firmware image server on 127.0.0.x: the response head byte by byte,
// the served bytes, progress per request, several clients at once each
// getting its own image, the answers to what it does not serve, and hosts
// that are not in flight (refused, never counted, never in the units' way).
#include <gtest/gtest.h>

#include <poll.h>

#include <boost/asio.hpp>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.hpp"
#include "support/wait_for.hpp"
#include "firmware/image_server.hpp"

namespace velmora::firmware {
namespace {
namespace fs = std::filesystem;
namespace asio = boost::asio;
using asio::ip::tcp;
using testing::TempDir;
using testing::write_file;

TEST(DownloadTracker, PercentRoundsHalfToEven) {
  struct Case {
    std::uint64_t bytes, total;
    int percent;
  } cases[] = {{1, 200, 0},  {3, 200, 2},   {5, 200, 2},    {7, 200, 4},     {1, 3, 33},
               {2, 3, 67},   {3, 3, 100},   {199, 200, 100}, {0, 10, 0},     {5, 0, 0},
               {1u << 20, 3u << 20, 33}, {(1ull << 40) - 1, 1ull << 40, 100}};
  for (const auto& c : cases) EXPECT_EQ(rounded_percent(c.bytes, c.total), c.percent) << c.bytes << "/" << c.total;
}

// What the server reported, in order, as "address message" lines.
class Recorder {
 public:
  DownloadEvents events() {
    return {[this](const std::string& ip, const std::string& m) { add(ip + " " + m); },
            [this](const std::string& ip) { add(ip + " upgrading"); }};
  }
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  std::vector<std::string> lines_of(const std::string& ip) {
    std::vector<std::string> out;
    for (const auto& l : lines())
      if (l.rfind(ip + " ", 0) == 0) out.push_back(l.substr(ip.size() + 1));
    return out;
  }
  // Waits until `count` lines are in.
  bool wait_for(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return lines_.size() >= count; });
  }

 private:
  void add(std::string line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
    changed_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
};

// A plain HTTP client from a chosen loopback address.
class Client {
 public:
  Client(std::uint16_t port, const std::string& from = "127.0.0.1") : socket_(io_) {
    socket_.open(tcp::v4());
    socket_.bind(tcp::endpoint(asio::ip::make_address_v4(from), 0));
    socket_.connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port));
  }
  void send(const std::string& request) { asio::write(socket_, asio::buffer(request)); }
  // The response head, up to and including the empty line.
  std::string read_head() {
    std::size_t end = asio::read_until(socket_, buffer_, "\r\n\r\n");
    std::string head(asio::buffers_begin(buffer_.data()), asio::buffers_begin(buffer_.data()) + end);
    buffer_.consume(end);
    return head;
  }
  std::string read_body(std::size_t size) {
    if (buffer_.size() < size) asio::read(socket_, buffer_, asio::transfer_exactly(size - buffer_.size()));
    std::string body(asio::buffers_begin(buffer_.data()), asio::buffers_begin(buffer_.data()) + size);
    buffer_.consume(size);
    return body;
  }
  // True when the server closed the connection (reads end of stream).
  bool closed_by_server() {
    boost::system::error_code ec;
    char byte;
    while (buffer_.size()) buffer_.consume(buffer_.size());
    asio::read(socket_, asio::buffer(&byte, 1), ec);
    return ec == asio::error::eof || ec == asio::error::connection_reset;
  }

 private:
  asio::io_context io_;
  tcp::socket socket_;
  asio::streambuf buffer_;
};

std::string pattern_image(std::size_t size, unsigned seed) {
  std::string image(size, '\0');
  for (std::size_t i = 0; i < size; ++i) image[i] = static_cast<char>((i * 2654435761u + seed) >> 11);
  return image;
}

std::size_t content_length(const std::string& head) {
  auto at = head.find("\r\nContent-Length: ");
  return at == std::string::npos ? 0 : std::stoul(head.substr(at + 18));
}

class ImageServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    image_ = pattern_image(3 * 1048576, 1);
    write_file(dir_ / "a.bin", image_);
    write_file(dir_ / "b.bin", pattern_image(200, 2));
  }
  std::unique_ptr<ImageServer> start_server() {
    auto server = std::make_unique<ImageServer>(recorder_.events(), 0);
    auto error = server->listen("127.0.0.1");
    EXPECT_FALSE(error) << *error;
    return server;
  }
  TempDir dir_;
  std::string image_;
  Recorder recorder_;
};

TEST_F(ImageServerTest, HeadBytesAndProgressOfOneDownload) {
  auto server = start_server();
  server->serve("127.0.0.1", dir_ / "a.bin");
  Client client(server->port());
  client.send("GET /whatever/path HTTP/1.1\r\nHost: x\r\n\r\n");
  std::string head = client.read_head();
  // Status line, then Server and Date, then the five headers in this order.
  const std::string expected_tail =
      "\r\nContent-type: application/octet-stream\r\nAccept-Ranges: bytes\r\nContent-Length: 3145728\r\n"
      "Keep-Alive: timeout=5, max=100\r\nConnection: Keep-Alive\r\n\r\n";
  EXPECT_EQ(head.rfind("HTTP/1.0 200 OK\r\nServer: Velmora\r\nDate: ", 0), 0u) << head;
  ASSERT_GE(head.size(), expected_tail.size());
  EXPECT_EQ(head.substr(head.size() - expected_tail.size()), expected_tail) << head;
  EXPECT_EQ(std::count(head.begin(), head.end(), '\n'), 9);
  EXPECT_TRUE(client.read_body(content_length(head)) == image_);
  ASSERT_TRUE(recorder_.wait_for(5));
  EXPECT_EQ(recorder_.lines(), (std::vector<std::string>{"127.0.0.1 33%", "127.0.0.1 67%", "127.0.0.1 100%",
                                                          "127.0.0.1 Waiting for reboot", "127.0.0.1 upgrading"}));

  // The connection stays open; a second request starts a new tracker.
  client.send("GET / HTTP/1.0\r\n\r\n");
  std::string again = client.read_head();
  EXPECT_TRUE(client.read_body(content_length(again)) == image_);
  ASSERT_TRUE(recorder_.wait_for(10));
  EXPECT_EQ(recorder_.lines().back(), "127.0.0.1 upgrading");
  EXPECT_EQ(recorder_.lines()[5], "127.0.0.1 33%");
}

TEST_F(ImageServerTest, SmallImageReportsHundredAtOnce) {
  auto server = start_server();
  server->serve("127.0.0.1", dir_ / "b.bin");
  Client client(server->port());
  client.send("GET / HTTP/1.0\r\n\r\n");
  EXPECT_EQ(client.read_body(content_length(client.read_head())), pattern_image(200, 2));
  ASSERT_TRUE(recorder_.wait_for(3));
  EXPECT_EQ(recorder_.lines(),
            (std::vector<std::string>{"127.0.0.1 100%", "127.0.0.1 Waiting for reboot", "127.0.0.1 upgrading"}));
}

TEST_F(ImageServerTest, ClientsAtOnceEachGetTheirOwnImage) {
  auto server = start_server();
  server->serve("127.0.0.2", dir_ / "a.bin");
  server->serve("127.0.0.3", dir_ / "b.bin");
  // The first client takes only the head and stalls; the second is served
  // whole meanwhile.
  Client slow(server->port(), "127.0.0.2");
  slow.send("GET / HTTP/1.0\r\n\r\n");
  std::string slow_head = slow.read_head();
  Client quick(server->port(), "127.0.0.3");
  quick.send("GET / HTTP/1.0\r\n\r\n");
  EXPECT_EQ(quick.read_body(content_length(quick.read_head())), pattern_image(200, 2));
  EXPECT_TRUE(slow.read_body(content_length(slow_head)) == image_);
  ASSERT_TRUE(recorder_.wait_for(8));
  EXPECT_EQ(recorder_.lines_of("127.0.0.3"), (std::vector<std::string>{"100%", "Waiting for reboot", "upgrading"}));
  EXPECT_EQ(recorder_.lines_of("127.0.0.2"),
            (std::vector<std::string>{"33%", "67%", "100%", "Waiting for reboot", "upgrading"}));

}

// Two connections of one unit download at once; a third meanwhile is closed
// unanswered.
TEST_F(ImageServerTest, AUnitHoldsAtMostTwoConnections) {
  auto server = start_server();
  server->serve("127.0.0.7", dir_ / "a.bin");
  Client first(server->port(), "127.0.0.7");
  first.send("GET / HTTP/1.0\r\n\r\n");
  std::string first_head = first.read_head();
  Client second(server->port(), "127.0.0.7");
  second.send("GET / HTTP/1.0\r\n\r\n");
  std::string second_head = second.read_head();
  Client third(server->port(), "127.0.0.7");
  EXPECT_TRUE(third.closed_by_server());
  EXPECT_TRUE(first.read_body(content_length(first_head)) == image_);
  EXPECT_TRUE(second.read_body(content_length(second_head)) == image_);
}

TEST_F(ImageServerTest, StrangersMethodsAndVanishedImages) {
  auto server = start_server();
  server->serve("127.0.0.9", dir_ / "b.bin");
  // Another host, while one unit is in flight: refused, whatever it asks.
  for (const char* request : {"GET / HTTP/1.0\r\n\r\n", "GET /b.bin HTTP/1.1\r\nHost: x\r\n\r\n",
                              "POST / HTTP/1.0\r\nContent-Length: 2\r\n\r\nab"}) {
    Client stranger(server->port(), "127.0.0.2");
    stranger.send(request);
    EXPECT_EQ(stranger.read_head().rfind("HTTP/1.0 403 Forbidden\r\n", 0), 0u) << request;
    EXPECT_TRUE(stranger.closed_by_server());
  }
  // The unit still gets its image, and only its download is reported.
  {
    Client unit(server->port(), "127.0.0.9");
    unit.send("GET / HTTP/1.0\r\n\r\n");
    EXPECT_EQ(unit.read_body(content_length(unit.read_head())), pattern_image(200, 2));
  }
  ASSERT_TRUE(recorder_.wait_for(3));
  EXPECT_EQ(recorder_.lines(),
            (std::vector<std::string>{"127.0.0.9 100%", "127.0.0.9 Waiting for reboot", "127.0.0.9 upgrading"}));
  {
    Client post(server->port(), "127.0.0.9");
    post.send("POST / HTTP/1.0\r\nContent-Length: 2\r\n\r\nab");
    EXPECT_EQ(post.read_head().rfind("HTTP/1.0 501 Not Implemented\r\n", 0), 0u);
    EXPECT_TRUE(post.closed_by_server());
  }
  {
    fs::remove(dir_ / "b.bin");
    Client gone(server->port(), "127.0.0.9");
    gone.send("GET / HTTP/1.0\r\n\r\n");
    EXPECT_EQ(gone.read_head().rfind("HTTP/1.0 404 Not Found\r\n", 0), 0u);
  }
  // A link put in place of the image is not followed.
  fs::create_symlink(dir_ / "a.bin", dir_ / "b.bin");
  {
    Client linked(server->port(), "127.0.0.9");
    linked.send("GET / HTTP/1.0\r\n\r\n");
    EXPECT_EQ(linked.read_head().rfind("HTTP/1.0 404 Not Found\r\n", 0), 0u);
  }
  server->withdraw("127.0.0.9");
  EXPECT_FALSE(server->image_for("127.0.0.9"));
  {
    Client ended(server->port(), "127.0.0.9");
    ended.send("GET / HTTP/1.0\r\n\r\n");
    EXPECT_EQ(ended.read_head().rfind("HTTP/1.0 403 Forbidden\r\n", 0), 0u);
  }
  EXPECT_EQ(recorder_.lines().size(), 3u);
}

TEST_F(ImageServerTest, OneUnitsEndAndTheStopLeaveTransfersUnderWayWhole) {
  auto server = start_server();
  server->serve("127.0.0.4", dir_ / "a.bin");
  server->serve("127.0.0.5", dir_ / "a.bin");
  // Both take only the head: their transfers are under way, held up by them.
  Client first(server->port(), "127.0.0.4");
  first.send("GET / HTTP/1.0\r\n\r\n");
  std::string first_head = first.read_head();
  Client second(server->port(), "127.0.0.5");
  second.send("GET / HTTP/1.0\r\n\r\n");
  std::string second_head = second.read_head();
  Client idle(server->port(), "127.0.0.6");

  server->withdraw("127.0.0.4");  // the first unit's upgrade ended
  EXPECT_TRUE(first.read_body(content_length(first_head)) == image_);
  server->on_shutdown();  // the last one ended: the port closes at once
  ImageServer next(recorder_.events(), server->port());
  EXPECT_FALSE(next.listen("127.0.0.1").has_value());
  next.stop_now();
  EXPECT_TRUE(idle.closed_by_server());
  EXPECT_TRUE(second.read_body(content_length(second_head)) == image_);
  EXPECT_TRUE(second.closed_by_server());  // no further request after the stop
  EXPECT_TRUE(recorder_.wait_for(10));
  EXPECT_TRUE(testing::wait_for([&] { return server->finished(); }));
}

TEST_F(ImageServerTest, ShutdownClosesConnectionsAndFreesThePort) {
  auto server = start_server();
  std::uint16_t port = server->port();
  Client idle(port);
  ImageServer second(recorder_.events(), port);
  EXPECT_TRUE(second.listen("127.0.0.1").has_value());  // port taken
  server->on_shutdown();
  server->on_shutdown();  // again: nothing
  EXPECT_TRUE(idle.closed_by_server());
  ImageServer third(recorder_.events(), port);
  EXPECT_FALSE(third.listen("127.0.0.1").has_value());
  EXPECT_TRUE(third.listen("127.0.0.1") == std::nullopt);
  // Each address its own socket on the same port; no other address is taken.
  EXPECT_FALSE(third.listen("127.0.0.3").has_value());
  ImageServer beside(recorder_.events(), port);
  EXPECT_FALSE(beside.listen("127.0.0.4").has_value());
  beside.stop_now();
  third.on_shutdown();
  EXPECT_TRUE(third.listen("127.0.0.1").has_value());  // a stopped server stays stopped
}

std::size_t open_descriptors() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

long resident_kib() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

// How many of the sockets the other side has closed.
std::size_t closed_by_peer(std::vector<tcp::socket>& sockets) {
  std::vector<pollfd> fds;
  for (auto& s : sockets) fds.push_back({s.native_handle(), POLLIN | POLLRDHUP, 0});
  ::poll(fds.data(), fds.size(), 0);
  return static_cast<std::size_t>(
      std::count_if(fds.begin(), fds.end(), [](const pollfd& p) { return p.revents & (POLLRDHUP | POLLHUP); }));
}

// 500 connections of another host that send nothing: all but a few are
// closed at once, their descriptors come back, and the unit is served
// meanwhile.
TEST_F(ImageServerTest, IdleStrangersAreCappedAndReleased) {
  constexpr std::size_t idle_count = 500;
  auto server = start_server();
  server->serve("127.0.0.3", dir_ / "a.bin");
  asio::io_context io;
  tcp::socket(io).open(tcp::v4());  // the client side's own descriptors come first
  const std::size_t fds_before = open_descriptors();
  const long rss_before = resident_kib();
  std::vector<tcp::socket> idle;
  for (std::size_t i = 0; i < idle_count; ++i) {
    idle.emplace_back(io).open(tcp::v4());
    idle.back().bind(tcp::endpoint(asio::ip::make_address_v4("127.0.0.2"), 0));
    idle.back().connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), server->port()));
  }
  // The server holds no more than its limit of them.
  ASSERT_TRUE(testing::wait_for([&] { return closed_by_peer(idle) >= idle_count - stranger_connection_limit; }));
  const std::size_t fds_held = open_descriptors() - idle_count;
  const long rss_held = resident_kib();
  EXPECT_LE(fds_held, fds_before + stranger_connection_limit);

  {
    Client unit(server->port(), "127.0.0.3");
    unit.send("GET / HTTP/1.0\r\n\r\n");
    EXPECT_TRUE(unit.read_body(content_length(unit.read_head())) == image_);
  }

  idle.clear();
  EXPECT_TRUE(testing::wait_for([&] { return open_descriptors() <= fds_before; }));
  std::cout << "[ figures  ] " << idle_count << " idle connections: descriptors " << fds_before << " -> "
            << fds_held << " -> " << open_descriptors() << ", resident " << rss_before << " -> " << rss_held
            << " -> " << resident_kib() << " KiB\n";
}

}  // namespace
}  // namespace velmora::firmware
