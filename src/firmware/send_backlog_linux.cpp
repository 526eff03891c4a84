#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>

#include "firmware/send_backlog.hpp"

namespace velmora::firmware {

std::optional<SendBacklog> send_backlog(boost::asio::ip::tcp::socket& socket, std::uint64_t) {
  const int fd = socket.native_handle();
  // SIOCOUTQ: bytes written and not yet acknowledged (unsent ones included).
  int held = 0;
  if (ioctl(fd, SIOCOUTQ, &held) != 0 || held < 0) return std::nullopt;
  tcp_info info{};
  socklen_t size = sizeof info;
  if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0) return std::nullopt;
  // A reset connection has an empty queue too: only these states mean the
  // peer acknowledged what is gone from it (the peer may have half-closed).
  const bool connected = info.tcpi_state == TCP_ESTABLISHED || info.tcpi_state == TCP_CLOSE_WAIT;
  return SendBacklog{static_cast<std::uint64_t>(held), connected};
}

}  // namespace velmora::firmware
