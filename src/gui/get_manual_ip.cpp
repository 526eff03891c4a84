#include "gui/get_manual_ip.hpp"

#include "discovery/address_range.hpp"
#include "gui/main_window.hpp"

namespace velmora::gui {

GetManualIP::GetManualIP(Velmora_Frame& frame) : ManualIP(&frame), frame_(frame) {}

void GetManualIP::on_add(wxCommandEvent&) {
  std::string address;
  std::string text = ip_address_txt->GetValue().utf8_string();
  AddressKind kind = parse_address(text, &address);
  if (kind == AddressKind::invalid) {
    // The dialog stays open for the fix.
    frame_.prompts().show(this, wxString::FromUTF8(address_problem("IP Address", text).value_or("")),
                          "Invalid IP address");
    return;
  }
  if (kind == AddressKind::v4) {
    // Straight into the table, without the merge: a second add of the same
    // address gives a second row.
    UnitPtr unit = make_unit();
    unit->write([&](RUZEUnitData& d) { d.ip_address = address; });
    AppCore& core = frame_.core();
    core.add_unit(unit);
    core.apply(unit, status_action());
  }
  end_dialog(*this, wxID_OK);
}

void GetManualIP::on_cancel(wxCommandEvent&) { end_dialog(*this, wxID_CANCEL); }

}  // namespace velmora::gui
