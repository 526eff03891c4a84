#pragma once
// The NetLinx dialog for one unit: shows the first values (app/netlinx_set);
// "Ok" leaves what the user chose in `values` for the walk to keep and send;
// "Abort" ends the walk over the selected units.
#include <string>

#include "core/ruze_unit.hpp"
#include "web/netlinx_choice.hpp"
#include "gui/netlinx_setup_layout.hpp"

namespace velmora::gui {

class Velmora_Frame;

class NetlinxConfig : public NetlinxSetup {
 public:
  NetlinxConfig(Velmora_Frame& frame, const UnitPtr& unit, const NetlinxDialogValues& values);

  void on_ok(wxCommandEvent& event) override;
  void on_cancel(wxCommandEvent& event) override;
  void on_abort(wxCommandEvent& event) override;

  // The values shown, as edited once "Ok" was pressed.
  NetlinxDialogValues values;

 private:
  Velmora_Frame& frame_;
};

}  // namespace velmora::gui
