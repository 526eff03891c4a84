#pragma once
// What the system still holds of the bytes written to a TCP connection:
// those not yet sent and those sent but not yet acknowledged by the peer.
// Bytes written minus bytes held is what the peer has received, so a
// download counts what the unit got, not what the socket buffers took.
// Each platform reads it its own way (send_backlog_<platform>.cpp); one
// that cannot tell says so, and the caller counts bytes written instead.
#include <boost/asio/ip/tcp.hpp>
#include <cstdint>
#include <optional>

namespace velmora::firmware {

struct SendBacklog {
  std::uint64_t held = 0;  // written, not yet acknowledged by the peer
  // False once the connection is reset or closed under us: what is held
  // then never arrives.
  bool connected = true;
};

// `written`: the bytes written to the socket so far (a platform that counts
// what it sent rather than what it holds needs it). Nothing when the
// platform cannot tell for this socket.
std::optional<SendBacklog> send_backlog(boost::asio::ip::tcp::socket& socket, std::uint64_t written);

}  // namespace velmora::firmware
