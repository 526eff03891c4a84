#pragma once
// The NetLinx dialog for one unit: fills itself from the unit, the settings
// and the proposed device number; "Ok" keeps what the user chose in the
// settings, saves them and queues set_netlinx; "Abort" ends the walk over
// the selected units.
#include <string>

#include "core/ruze_unit.hpp"
#include "gui/netlinx_setup_layout.hpp"

namespace velmora::gui {

class Velmora_Frame;

class NetlinxConfig : public NetlinxSetup {
 public:
  NetlinxConfig(Velmora_Frame& frame, UnitPtr unit, const std::string& proposed_device);

  void on_ok(wxCommandEvent& event) override;
  void on_cancel(wxCommandEvent& event) override;
  void on_abort(wxCommandEvent& event) override;

 private:
  Velmora_Frame& frame_;
  UnitPtr unit_;
};

}  // namespace velmora::gui
