/*
 * Keeps menu ids and their ready-made actions in one table, so listing the ids and looking up a
 * picked one cannot disagree.
 */
#include "gui/unit_action_menu.hpp"

#include <vector>

#include "gui/velmora_frame_layout.hpp"

namespace velmora::gui {

std::span<const UnitActionItem> unit_action_items() {
  // Built on the first call and kept until the program ends, so the span and the pointers from
  // unit_action_of stay valid.
  static const std::vector<UnitActionItem> items = {
      {id_get_status, StatusAction{}},
      {id_hdcp_auto, HdcpAction{HdcpChoice::automatic}},
      {id_hdcp_on, HdcpAction{HdcpChoice::on}},
      {id_hdcp_off, HdcpAction{HdcpChoice::off}},
      {id_enable_tx, TxAction{true}},
      {id_disable_tx, TxAction{false}},
      {id_enable_interleave, InterleaveAction{true}},
      {id_disable_interleave, InterleaveAction{false}},
  };
  return items;
}

const UnitActionRequest* unit_action_of(int id) {
  for (const auto& item : unit_action_items())
    if (item.id == id) return &item.action;
  return nullptr;
}

}  // namespace velmora::gui
