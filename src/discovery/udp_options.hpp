#pragma once
// Socket options the discovery sockets need beyond the portable ones.
#include <chrono>
#include <string>

namespace velmora {

// Sends broadcasts out of the named interface even when routing would pick
// another one. Needs privileges; without them the routing table decides.
void bind_to_device(int fd, const std::string& interface_name);
// Asks for a receive buffer of this size (forced when privileged).
void enlarge_receive_buffer(int fd, int bytes);
// Waits until the socket has data or the time is up.
void wait_readable(int fd, std::chrono::milliseconds limit);
// Delivers group datagrams only from memberships of this socket, so each
// interface's listener hears its own interface.
void receive_own_memberships_only(int fd);

}  // namespace velmora
