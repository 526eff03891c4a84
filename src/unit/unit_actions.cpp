#include "unit/unit_actions.hpp"

namespace velmora {

UnitAction status_action() { return {{GetStatus{}}}; }
UnitAction lldp_action() { return {{GetLldp{}}}; }
UnitAction send_action(std::string text) { return {{SendCommand{std::move(text)}}}; }

UnitAction hdcp_action(const RUZEUnit& unit, HdcpChoice choice) {
  std::string type = unit.box_type();
  if (type != "TX" && type != "RX")
    return {{}, {}, ActionNotice{"Unable to determine unit type", "Unable to determine unit type, please get status first."}};
  const char* mode = choice == HdcpChoice::automatic ? "auto" : choice == HdcpChoice::on ? "on" : "off";
  UnitAction action;
  if (type == "TX")
    action.jobs.push_back(TxHdcp{choice == HdcpChoice::off ? "off" : "on"});
  else
    action.jobs.push_back(RxHdcp{mode});
  if (choice == HdcpChoice::automatic) action.jobs.push_back(GetStatus{});
  return action;
}

UnitAction tx_action(const RUZEUnit& unit, bool enable) {
  if (unit.box_type() != "TX") return {{}, "No TX on Decoders"};
  return {{TxControl{enable}}};
}

UnitAction interleave_action(const RUZEUnit& unit, bool enable) {
  if (unit.model().find("R2600") != std::string::npos) return {{}, "No interleave control"};
  return {{InterleaveControl{enable}}};
}

std::optional<ActionNotice> aes67_check(const RUZEUnit& unit) {
  if (!unit.read([](const RUZEUnitData& d) { return d.aes67.empty(); })) return std::nullopt;
  return ActionNotice{"This unit is not reporting AES67 support. Please run get status first.",
                      "Unable to determine AES67, please get status first."};
}

UnitAction aes67_action(const RUZEUnit& unit, Aes67Settings settings) {
  if (auto notice = aes67_check(unit)) return {{}, {}, std::move(notice)};
  return {{Aes67Control{std::move(settings)}}};
}

bool needs_status_first(UnitActionKind kind, const RUZEUnit& unit) {
  RUZEUnitData d = unit.snapshot();
  bool typed = d.box_type == "TX" || d.box_type == "RX";
  switch (kind) {
    case UnitActionKind::hdcp:
    case UnitActionKind::tx: return !typed;
    case UnitActionKind::interleave: return d.model.empty();
    case UnitActionKind::aes67: return !typed || d.aes67.empty();
    default: return false;
  }
}

}  // namespace velmora
