#pragma once
// The units' key:value status text ("RUZE..." lines separated by CR).
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/text_map.hpp"

namespace velmora {

struct StatusReply {
  std::string serial_number;  // provisional: the first line's value with its CR
  TextMap map;
};

// Outcome of a parse: a reply, bytes that are not a status reply at all, or a
// status reply that cannot be parsed (with the reason).
struct NotStatusReply {};
struct UnparseableReply {
  std::string error;
};
using StatusReplyResult = std::variant<StatusReply, NotStatusReply, UnparseableReply>;

StatusReplyResult parse_status_reply(std::string_view bytes);

// The unit a status reply describes: its "IP", its "MAC" in lower case, the
// provisional serial number and the map. Empty, with the reason in `error`,
// when the reply lacks "IP" or "MAC" (the text missing_key_text gives) or
// brings more than one unit may hold (core/unit_limits.hpp).
struct RUZEUnitData;
std::optional<RUZEUnitData> unit_from_status_reply(StatusReply reply, std::string& error);

// What the window and the command line say of a reply without a key it
// needs: "Unit's status reply has no MAC address" ("IP": "no IP address").
std::string missing_key_text(std::string_view key);

// Pairs "key:value" ended by CR; a pair may not span an LF. With lower_keys the
// keys are lower-cased (the LLDP report of the command port).
TextMap parse_status_map(std::string_view text, bool lower_keys = false);

// True when the bytes are well-formed UTF-8.
bool valid_utf8(std::string_view bytes);

}  // namespace velmora
