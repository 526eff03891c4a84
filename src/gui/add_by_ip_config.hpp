#pragma once
// The IP search: a range walked by the scan worker, or one address probed at
// once. Either way the dialog closes once the search is sent and the main
// window shows its progress (SearchProgress), so the search never blocks it.
#include "gui/add_by_ip_layout.hpp"

namespace velmora::gui {

class Velmora_Frame;

class AddByIPConfig : public AddByIP {
 public:
  explicit AddByIPConfig(Velmora_Frame& frame);

  void on_range(wxCommandEvent& event) override;
  void on_send(wxCommandEvent& event) override;
  void on_cancel(wxCommandEvent& event) override;

 private:
  void send_range();
  void send_single();

  Velmora_Frame& frame_;
};

}  // namespace velmora::gui
