// Broadcast Search, the IP search and the manual add.
#include "gui/add_by_ip_config.hpp"
#include "gui/get_manual_ip.hpp"
#include "gui/main_window.hpp"

namespace velmora::gui {

void Velmora_Frame::on_broadcast(wxCommandEvent&) {
  // The box shows while the scanners are still sending.
  std::vector<std::string> sent_via = core_->searches().broadcast_search();
  if (!sent_via.empty()) search_started("Broadcast search");
  if (sent_via.empty()) {
    show_message("No network interface with an IPv4 address was found, so no broadcast search was sent.",
                 "Broadcast Sent");
    return;
  }
  std::string message = "Broadcast search has been sent via:\r\r";
  for (std::size_t i = 0; i < sent_via.size(); ++i) {
    if (i) message += '\r';
    message += sent_via[i];
  }
  show_message(wxString::FromUTF8(message), "Broadcast Sent");
}

void Velmora_Frame::on_add_by_ip(wxCommandEvent&) {
  AddByIPConfig dialog(*this);
  prompts_->run_modal(dialog);
}

void Velmora_Frame::show_search_progress() {
  // The earlier search was replaced by this one: its window goes.
  if (search_progress_) search_progress_->Destroy();
  search_progress_ = new SearchProgress(this, *core_);  // owned by wxWidgets, as a child window
  search_progress_->Show();
}

void Velmora_Frame::on_manual_add(wxCommandEvent&) {
  GetManualIP dialog(*this);
  prompts_->run_modal(dialog);
}

}  // namespace velmora::gui
