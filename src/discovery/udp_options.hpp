#pragma once
// Socket options the discovery sockets need beyond the portable ones.
#include <chrono>
#include <cstdint>
#include <string>

namespace velmora {

// A socket as the platform names it (Asio's native_handle()).
#ifdef _WIN32
using NativeSocket = std::uintptr_t;  // SOCKET
#else
using NativeSocket = int;
#endif

// Sends broadcasts out of the named interface even when routing would pick
// another one. Needs privileges; without them the routing table decides.
void bind_to_device(NativeSocket fd, const std::string& interface_name);
// Asks for a receive buffer of this size (forced when privileged).
void enlarge_receive_buffer(NativeSocket fd, int bytes);
// Waits until the socket has data or the time is up.
void wait_readable(NativeSocket fd, std::chrono::milliseconds limit);
// Delivers group datagrams only from memberships of this socket, so each
// interface's listener hears its own interface.
void receive_own_memberships_only(NativeSocket fd);
// Where a multicast listener binds: the group address itself (Linux hands
// group datagrams only to sockets bound to the group or the wildcard), or its
// interface's own address (Windows refuses to bind a group address and
// delivers to the sockets bound on the interface that joined).
bool bind_listener_to_group();

}  // namespace velmora
