#pragma once
// The NetLinx set for both front ends, one unit after another: the device
// number proposed and the first values of the dialog (the unit's master
// address becomes the last one used at once), the front end's answer (the
// dialog in the window, the flags on the command line), then what "Ok"
// keeps is kept in the settings, saved, and set_netlinx is queued.
#include <optional>
#include <string>
#include <vector>

#include "core/ruze_unit.hpp"
#include "web/netlinx_choice.hpp"

namespace velmora {

class AppCore;

class NetlinxDecisions {
 public:
  enum class Answer {
    ok,    // set the unit with the values as edited
    skip,  // leave this unit, go on with the next
    stop,  // leave this unit and the rest
  };
  virtual ~NetlinxDecisions() = default;
  virtual Answer edit(const UnitPtr& unit, NetlinxDialogValues& values) = 0;
  // The values could not be kept (no usable key for the password): nothing
  // was kept or queued for this unit, and the walk ends here.
  virtual void not_stored(const UnitPtr& unit, const std::string& problem) = 0;
};

// The first values for one unit, as the dialog shows them.
NetlinxDialogValues netlinx_proposal(AppCore& core, const UnitPtr& unit);
// "Ok" for one unit: the values kept, a save asked for, set_netlinx queued.
// All or nothing: when the values cannot be kept, nothing is kept, saved or
// queued, and the reason is returned.
std::optional<std::string> accept_netlinx(AppCore& core, const UnitPtr& unit, const NetlinxDialogValues& values);
// The walk over the units; returns the units whose job was queued.
std::vector<UnitPtr> set_netlinx(AppCore& core, const std::vector<UnitPtr>& units, NetlinxDecisions& decisions);

}  // namespace velmora
