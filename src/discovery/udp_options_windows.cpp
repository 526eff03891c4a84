#include <winsock2.h>
#include <ws2tcpip.h>

#include "discovery/udp_options.hpp"

namespace velmora {

// Windows sends a broadcast out of the interface of the address the socket is
// bound to, which the scanner has already done.
void bind_to_device(NativeSocket, const std::string&) {}

void enlarge_receive_buffer(NativeSocket fd, int bytes) {
  setsockopt(static_cast<SOCKET>(fd), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&bytes), sizeof bytes);
}

void wait_readable(NativeSocket fd, std::chrono::milliseconds limit) {
  WSAPOLLFD p{};
  p.fd = static_cast<SOCKET>(fd);
  p.events = POLLRDNORM;
  WSAPoll(&p, 1, static_cast<INT>(limit.count()));
}

// Windows delivers group datagrams only to the sockets whose own membership
// matches the interface they arrived on.
void receive_own_memberships_only(NativeSocket) {}

bool bind_listener_to_group() { return false; }

}  // namespace velmora
