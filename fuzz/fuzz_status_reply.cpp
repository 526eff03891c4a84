// Status replies come from anything that answers a probe: every byte string
// must give a reply, "not a reply" or "unparseable", and a reply must feed the
// status fill-in without harm.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/logging.hpp"
#include "core/ruze_unit.hpp"
#include "core/status_reply.hpp"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  velmora::set_log_threshold(1000);  // the fill-in logs unknown serial numbers
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmora;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  StatusReplyResult result = parse_status_reply(bytes);
  if (auto* reply = std::get_if<StatusReply>(&result)) {
    if (bytes.substr(0, 4) != "RUZE") std::abort();
    for (const auto& [key, value] : reply->map) {
      // A key ends at its colon and never spans a line; a value ends at CR.
      if (key.find(':') != std::string::npos || key.find('\n') != std::string::npos) std::abort();
      if (value.find('\r') != std::string::npos || value.find('\n') != std::string::npos) std::abort();
    }
    RUZEUnitData unit;
    unit.get_status = reply->map;
    unit.get_status_populate();
    std::string text = unit.to_json();
    if (RUZEUnitData::from_json(text).to_json() != text) std::abort();
  } else if (std::holds_alternative<NotStatusReply>(result)) {
    if (bytes.substr(0, 4) == "RUZE") std::abort();
  }
  // The LLDP report of the command port goes through the same reader.
  TextMap lldp = parse_status_map(bytes, true);
  for (const auto& [key, value] : lldp)
    for (char c : key)
      if (c >= 'A' && c <= 'Z') std::abort();
  return 0;
}
