#include <winsock2.h>

#include "discovery/datagram_batch.hpp"

namespace velmora {

// No batch read here: one call per datagram until none waits.
BatchRead receive_batch(NativeSocket fd, DatagramBatch& batch) {
  BatchRead read;
  while (read.count < batch.capacity()) {
    int n = ::recv(static_cast<SOCKET>(fd), batch.buffer(read.count), static_cast<int>(batch.buffer_size()), 0);
    if (n == SOCKET_ERROR) {
      int code = WSAGetLastError();
      // A cut datagram still counts, as on the other platforms.
      if (code == WSAEMSGSIZE) {
        batch.set_length(read.count++, batch.buffer_size());
        continue;
      }
      // An ICMP "port unreachable" from an earlier send; nothing to read.
      if (code == WSAECONNRESET) continue;
      if (code != WSAEWOULDBLOCK && read.count == 0) read.error = "socket error " + std::to_string(code);
      break;
    }
    batch.set_length(read.count++, static_cast<std::size_t>(n));
  }
  return read;
}

}  // namespace velmora
