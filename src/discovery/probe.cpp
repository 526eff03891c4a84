/*
 * Builds the sixteen payloads once, on the first call, and hands every caller the same table; they
 * differ only in the second byte and, for 0xB7, in the port.
 */
#include "discovery/probe.hpp"

namespace velmora {

const std::array<ProbePayload, 16>& probe_payloads() {
  static const std::array<ProbePayload, 16> payloads = [] {
    const unsigned char codes[16] = {0x14, 0x19, 0x96, 0x98, 0xB4, 0xB5, 0xB6, 0xB7,
                                     0xB8, 0xB9, 0xBA, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE};
    std::array<ProbePayload, 16> out{};
    for (int i = 0; i < 16; ++i) {
      out[i].bytes = {0x01, codes[i], 0xCA, 0xFE, 0x12, 0x34, 0xFF, 0xFF, 0xFF, 0xFF};
      out[i].port = codes[i] == 0xB7 ? 50006 : 50001;
    }
    return out;
  }();
  return payloads;
}

}  // namespace velmora
