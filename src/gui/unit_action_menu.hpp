#pragma once
// The right-click menu's unit actions that need nothing more from the user:
// each item's id and the action (unit/unit_actions.hpp) it stands for. The
// window binds every id here to one handler that walks the selection with
// the item's action; the dialogs' actions (AES 67, Send API Command) have
// handlers of their own.
#include <span>

#include "unit/unit_actions.hpp"

namespace velmora::gui {

struct UnitActionItem {
  int id;  // a MenuId
  UnitActionRequest action;
};

std::span<const UnitActionItem> unit_action_items();
// The action of the item `id`, or null.
const UnitActionRequest* unit_action_of(int id);

}  // namespace velmora::gui
