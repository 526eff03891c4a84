/*
 * Sizes both buffers from the same clamped count: 0 gives room for one datagram, 100 for 64.
 */
#include "discovery/datagram_batch.hpp"

#include <algorithm>

namespace velmora {

DatagramBatch::DatagramBatch(std::size_t count, std::size_t size)
    : size_(size), data_(std::clamp<std::size_t>(count, 1, most) * size),
      lengths_(std::clamp<std::size_t>(count, 1, most)) {}

}  // namespace velmora
