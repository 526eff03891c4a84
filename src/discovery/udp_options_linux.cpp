#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include "discovery/udp_options.hpp"

namespace velmora {

void bind_to_device(NativeSocket fd, const std::string& interface_name) {
  if (interface_name.empty() || interface_name.size() >= IFNAMSIZ) return;
  if (if_nametoindex(interface_name.c_str()) == 0) return;
  setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, interface_name.c_str(),
             static_cast<socklen_t>(interface_name.size()));
}

void enlarge_receive_buffer(NativeSocket fd, int bytes) {
  if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) != 0)
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}

void wait_readable(NativeSocket fd, std::chrono::milliseconds limit) {
  pollfd p{fd, POLLIN, 0};
  ::poll(&p, 1, static_cast<int>(limit.count()));
}

void receive_own_memberships_only(NativeSocket fd) {
  int off = 0;
  setsockopt(fd, IPPROTO_IP, IP_MULTICAST_ALL, &off, sizeof off);
}

bool bind_listener_to_group() { return true; }

}  // namespace velmora
