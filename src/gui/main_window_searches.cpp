// Broadcast Search, the IP search and the manual add.
#include "gui/add_by_ip_config.hpp"
#include "gui/get_manual_ip.hpp"
#include "gui/main_window.hpp"

namespace velmora::gui {

void Velmora_Frame::on_broadcast(wxCommandEvent&) { searches_->broadcast(); }

void Velmora_Frame::on_add_by_ip(wxCommandEvent&) {
  AddByIPConfig dialog(*this);
  prompts_->run_modal(dialog);
}

void Velmora_Frame::on_manual_add(wxCommandEvent&) {
  GetManualIP dialog(*this);
  prompts_->run_modal(dialog);
}

}  // namespace velmora::gui
