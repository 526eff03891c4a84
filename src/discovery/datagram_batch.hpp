#pragma once
// Many waiting datagrams read at once: one system call for a whole batch
// where the platform has one (recvmmsg), one call per datagram elsewhere.
// Reads never wait; the caller waits with wait_readable.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "discovery/udp_options.hpp"

namespace velmora {

class DatagramBatch {
 public:
  static constexpr std::size_t most = 64;  // datagrams per read

  // Room for `count` (at most `most`) datagrams of up to `size` bytes each;
  // longer ones are cut, as a single read would cut them.
  DatagramBatch(std::size_t count, std::size_t size);

  std::size_t capacity() const { return lengths_.size(); }
  std::size_t buffer_size() const { return size_; }
  char* buffer(std::size_t i) { return data_.data() + i * size_; }
  void set_length(std::size_t i, std::size_t n) { lengths_[i] = n; }
  std::string_view datagram(std::size_t i) const { return {data_.data() + i * size_, lengths_[i]}; }

 private:
  std::size_t size_;
  std::vector<char> data_;
  std::vector<std::size_t> lengths_;
};

struct BatchRead {
  std::size_t count = 0;  // datagrams now in the batch; 0: none waiting
  std::string error;      // the system's text when the socket failed
};

// Reads the datagrams waiting on a non-blocking UDP socket, up to the
// batch's capacity and at most `most`. One call never reads more than that
// however fast datagrams keep arriving: the caller looks at its clock and
// its count between calls.
BatchRead receive_batch(NativeSocket fd, DatagramBatch& batch, std::size_t most = DatagramBatch::most);

}  // namespace velmora
