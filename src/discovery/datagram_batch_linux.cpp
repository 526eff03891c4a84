/*
 * Fills a batch with a single recvmmsg call: each header points at one slot of the batch, and the
 * lengths the kernel reports are copied back into it afterwards.
 */
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "discovery/datagram_batch.hpp"

namespace velmora {

BatchRead receive_batch(NativeSocket fd, DatagramBatch& batch, std::size_t most) {
  std::array<mmsghdr, DatagramBatch::most> headers{};
  std::array<iovec, DatagramBatch::most> vectors{};
  const std::size_t n = std::min(batch.capacity(), most);
  if (n == 0) return {};
  for (std::size_t i = 0; i < n; ++i) {
    vectors[i] = {batch.buffer(i), batch.buffer_size()};
    headers[i].msg_hdr.msg_iov = &vectors[i];
    headers[i].msg_hdr.msg_iovlen = 1;
  }
  int got;
  // A signal can interrupt the call before anything was read; that is tried again, not reported.
  do {
    got = ::recvmmsg(fd, headers.data(), static_cast<unsigned>(n), MSG_DONTWAIT, nullptr);
  } while (got < 0 && errno == EINTR);
  BatchRead read;
  if (got < 0) {
    // Nothing waiting is no failure: it leaves count at 0 and the error empty.
    if (errno != EAGAIN && errno != EWOULDBLOCK) read.error = std::strerror(errno);
    return read;
  }
  read.count = static_cast<std::size_t>(got);
  for (std::size_t i = 0; i < read.count; ++i) batch.set_length(i, headers[i].msg_len);
  return read;
}

}  // namespace velmora
