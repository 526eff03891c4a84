// Columns, the four views, the model filter and the Preferences dialog.
#include <algorithm>

#include "firmware/firmware_check_job.hpp"
#include "firmware/firmware_folder.hpp"
#include "gui/column_table.hpp"
#include "gui/main_window.hpp"
#include "gui/model_filter.hpp"
#include "gui/preferences_config.hpp"
#include "core/utf8_path.hpp"

namespace velmora::gui {
namespace {

const std::vector<std::string>& view_columns(int view) {
  static const std::vector<std::string> lists[] = {
      {"Time", "Name", "Model", "MAC", "IP", "Serial", "Stream", "Mode", "Resolution", "Audio", "AES67 Enable",
       "AES67 Address", "Status"},
      {"Time", "Name", "Model", "MAC", "IP", "Netlinx Enable", "Netlinx Status", "Master Mode", "Master IP",
       "Netlinx Device", "Netlinx System", "Status"},
      {"Time", "Name", "Model", "MAC", "IP", "LLDP Chassis ID", "LLDP SYS Name", "LLDP SYS Desc", "LLDP Port ID",
       "LLDP Port Desc", "Status"},
      {"Time", "Name", "Model", "MAC", "IP", "Firmware Release", "Software Version", "Web Version", "Status"},
  };
  return lists[view];
}

constexpr int window_height = 600;
constexpr int width_margin = 40;

}  // namespace

void Velmora_Frame::set_selected_columns() {
  main_list->set_columns(selected_columns(core_->prefs().cols_selected));
  int width = main_list->GetBestSize().GetWidth() + width_margin;
  wxSize min = GetMinSize();
  SetSize(wxSize(std::max(width, min.GetWidth()), std::max(window_height, min.GetHeight())));
  keep_inside_display();
  Layout();
}

void Velmora_Frame::update_filter() {
  std::vector<std::string> models;
  core_->for_each_unit([&](const UnitPtr& unit) { models.push_back(unit->model()); });
  std::vector<std::string> entries = filter_entries(models);
  wxArrayString items;
  for (const auto& entry : entries) items.Add(wxString::FromUTF8(entry));
  filter_cmb->Set(items);
  std::string selected = filter_selection(entries, core_->prefs().last_filter);
  filter_cmb->SetStringSelection(wxString::FromUTF8(selected));
  if (selected == filter_all)
    main_list->set_filter({});
  else
    main_list->set_filter([selected](const RUZEUnitData& unit) { return filter_keeps(selected, unit.model); });
  main_list->update_now();
  GetSizer()->Layout();
}

void Velmora_Frame::on_filter(wxCommandEvent&) {
  std::string picked = filter_cmb->GetStringSelection().utf8_string();
  core_->update_prefs([&](Preferences& p) { p.last_filter = picked; });
  update_filter();
}

void Velmora_Frame::apply_view(View view) {
  core_->update_prefs([&](Preferences& p) { p.cols_selected = view_columns(static_cast<int>(view)); });
  set_selected_columns();
  // One scan of the firmware folder, shared by every unit's check.
  std::shared_ptr<const firmware::FirmwareMap> firmware_map;
  if (view == View::firmware)
    firmware_map = std::make_shared<const firmware::FirmwareMap>(
        firmware::parse_firmware_folder(path_from_utf8(core_->prefs().firmware_directory)));
  // Every unit, also those the filter hides.
  for (const auto& unit : core_->units()) {
    switch (view) {
      case View::general:
        core_->queue_command(unit, GetStatus{});
        break;
      case View::netlinx:
        core_->queue_web(WebJob{unit, GetNetlinx{}});
        break;
      case View::lldp:
        core_->queue_command(unit, GetLldp{});
        break;
      case View::firmware:
        core_->queue_command(unit, CheckForFirmwareUpdate{firmware_map});
        break;
    }
  }
}

void Velmora_Frame::on_view_general(wxCommandEvent&) { apply_view(View::general); }
void Velmora_Frame::on_view_netlinx(wxCommandEvent&) { apply_view(View::netlinx); }
void Velmora_Frame::on_view_lldp(wxCommandEvent&) { apply_view(View::lldp); }
void Velmora_Frame::on_view_firmware(wxCommandEvent&) { apply_view(View::firmware); }

void Velmora_Frame::on_preferences(wxCommandEvent&) {
  {
    PreferencesConfig dialog(*this);
    prompts_->run_modal(dialog);
  }
  // A changed port applies to every later command-port job.
  start_api_threads();
}

}  // namespace velmora::gui
