#include "gui/add_by_ip_config.hpp"

#include "core/control_escape.hpp"
#include "core/logging.hpp"
#include "discovery/address_range.hpp"
#include "gui/main_window.hpp"

namespace velmora::gui {
namespace {

// The interface at the chosen entry of the current list, if it still exists.
std::optional<InterfaceConfig> chosen_interface(const Velmora_Frame& frame, int selection) {
  InterfaceList list = frame.interface_list();
  if (selection < 0 || static_cast<std::size_t>(selection) >= list.size()) return std::nullopt;
  return list[static_cast<std::size_t>(selection)];
}

}  // namespace

AddByIPConfig::AddByIPConfig(Velmora_Frame& frame) : AddByIP(&frame), frame_(frame) {
  Preferences prefs = frame_.core().prefs();
  start_ip_txt->SetValue(wxString::FromUTF8(prefs.start_ip));
  end_ip_txt->SetValue(wxString::FromUTF8(prefs.end_ip));
  interface_cmb->Clear();
  for (const auto& interface : frame_.interface_list()) interface_cmb->Append(wxString::FromUTF8(interface.description));
  if (interface_cmb->GetCount() != 0) interface_cmb->SetSelection(0);
  Fit();
}

void AddByIPConfig::on_range(wxCommandEvent&) {
  bool range = range_btn->GetValue();
  start_ip_name_txt->SetLabel(range ? "Start IP Address" : "IP Address");
  end_ip_name_txt->Show(range);
  end_ip_txt->Show(range);
  Layout();
  Fit();
}

void AddByIPConfig::on_send(wxCommandEvent&) {
  if (range_btn->GetValue())
    send_range();
  else
    send_single();
}

void AddByIPConfig::send_range() {
  // Without an interface there is nothing to send through.
  std::optional<InterfaceConfig> interface = chosen_interface(frame_, interface_cmb->GetSelection());
  if (!interface) {
    frame_.prompts().show(this, "Interface: no network interface is chosen to search through.", "Invalid range");
    return;
  }
  std::string start = start_ip_txt->GetValue().utf8_string(), end = end_ip_txt->GetValue().utf8_string();
  if (auto problem = range_problem(start, end)) {
    // The dialog stays open for the fix.
    frame_.prompts().show(this, wxString::FromUTF8(*problem), "Invalid range");
    return;
  }
  // A range larger than a /16 runs for a long time: asked once before anything is queued.
  if (auto range = AddressRange::parse(start, end); range && range->needs_confirmation()) {
    wxString question = wxString::Format(
        "The range %s to %s holds %llu addresses.\n\nSearch them all?", wxString::FromUTF8(start),
        wxString::FromUTF8(end), static_cast<unsigned long long>(range->size()));
    if (!frame_.prompts().confirm(this, question, "Large range")) return;
  }
  // Saves the texts, drops the waiting scan jobs, stops the running probes
  // and queues one job that walks the range; nothing at all when the range
  // does not parse.
  std::optional<std::size_t> count = frame_.core().searches().range_search(*interface, start, end);
  if (!count) return;
  frame_.searches().started("IP search");
  frame_.searches().show_progress();
  end_dialog(*this, wxID_OK);
}

void AddByIPConfig::send_single() {
  auto invalid = [this] {
    frame_.core().report_error(
        ErrorMessageData{"Please check your IP Address as it appears invalid.", "Invalid IP address"});
  };
  try {
    std::optional<InterfaceConfig> interface = chosen_interface(frame_, interface_cmb->GetSelection());
    if (!interface || !frame_.core().searches().single_search(*interface, start_ip_txt->GetValue().utf8_string())) {
      invalid();
      return;
    }
    frame_.searches().started("IP search of " + escape_controls(start_ip_txt->GetValue().utf8_string().substr(0, 40)));
    frame_.searches().show_progress();
  } catch (const std::exception& e) {
    print_line(std::string("Error in single scan: ") + e.what());
    invalid();
    return;
  }
  end_dialog(*this, wxID_OK);
}

void AddByIPConfig::on_cancel(wxCommandEvent&) { end_dialog(*this, wxID_CANCEL); }

}  // namespace velmora::gui
