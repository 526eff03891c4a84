#include <winsock2.h>

#include <algorithm>

#include "discovery/datagram_batch.hpp"

namespace velmora {

// No batch read here: one call per datagram until none waits. Every call
// counts, the skipped ones too, so a stream of ICMP errors cannot keep the
// loop going.
BatchRead receive_batch(NativeSocket fd, DatagramBatch& batch, std::size_t most) {
  BatchRead read;
  const std::size_t limit = (std::min)(batch.capacity(), most);
  for (std::size_t calls = 0; calls < limit && read.count < limit; ++calls) {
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
