#pragma once
// The manual add: a row holding only the address, added directly, then a
// status request for it.
#include "gui/manual_ip_layout.hpp"

namespace velmora::gui {

class Velmora_Frame;

class GetManualIP : public ManualIP {
 public:
  explicit GetManualIP(Velmora_Frame& frame);

  void on_add(wxCommandEvent& event) override;
  void on_cancel(wxCommandEvent& event) override;

 private:
  Velmora_Frame& frame_;
};

}  // namespace velmora::gui
