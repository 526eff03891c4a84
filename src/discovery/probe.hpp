#pragma once
// The discovery probe: sixteen 10-byte payloads, one of them to port 50006.
#include <array>
#include <cstdint>

namespace velmora {

struct ProbePayload {
  std::array<unsigned char, 10> bytes;
  std::uint16_t port;
};

const std::array<ProbePayload, 16>& probe_payloads();

}  // namespace velmora
