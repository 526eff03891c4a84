// Columns and their saved layout, the four views and the Preferences dialog.
#include <algorithm>

#include "firmware/firmware_check_job.hpp"
#include "firmware/firmware_folder.hpp"
#include "gui/column_table.hpp"
#include "gui/main_window.hpp"
#include "gui/preferences_config.hpp"
#include "gui/table_layout.hpp"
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

const char* const view_names[] = {"general", "netlinx", "lldp", "firmware"};

}  // namespace

std::string Velmora_Frame::view_name() const {
  std::vector<std::string> shown = core_->prefs().cols_selected;
  std::sort(shown.begin(), shown.end());
  for (int view = 0; view < 4; ++view) {
    std::vector<std::string> titles = view_columns(view);
    std::sort(titles.begin(), titles.end());
    if (titles == shown) return view_names[view];
  }
  return "custom";
}

void Velmora_Frame::set_selected_columns() {
  std::vector<const ColumnDef*> shown = selected_columns(core_->prefs().cols_selected);
  // The saved order and widths of this view; columns it does not name keep
  // table order after those it does, with their default widths.
  ColumnLayout saved = find_layout(core_->prefs().column_layouts, view_name());
  // The State column leads in every view: the one place where every action
  // ends visibly, never scrolled away.
  std::vector<const ColumnDef*> ordered{&state_column()};
  std::vector<int> widths{0};
  for (const auto& [title, width] : saved) {
    if (title == state_column().title) {
      widths[0] = width;
      continue;
    }
    auto it = std::find_if(shown.begin(), shown.end(), [&](const ColumnDef* c) { return c->title == title; });
    if (it == shown.end()) continue;
    ordered.push_back(*it);
    widths.push_back(width);
  }
  for (const ColumnDef* column : shown)
    if (std::find(ordered.begin(), ordered.end(), column) == ordered.end()) ordered.push_back(column);
  main_list->set_columns(std::move(ordered), widths);
  Layout();
}

void Velmora_Frame::apply_view(View view) {
  store_layout();
  core_->update_prefs([&](Preferences& p) { p.cols_selected = view_columns(static_cast<int>(view)); });
  set_selected_columns();
  if (view == View::firmware) {
    // One scan of the firmware folder, shared by every unit's check, read
    // off the window thread; the checks are queued from there.
    std::filesystem::path folder = path_from_utf8(core_->prefs().firmware_directory);
    std::vector<UnitPtr> units = core_->units();
    background_->run([core = core_.get(), folder, units]() -> BackgroundWork::WindowStep {
      auto map = std::make_shared<const firmware::FirmwareMap>(firmware::parse_firmware_folder(folder));
      for (const auto& unit : units) core->queue_command(unit, CheckForFirmwareUpdate{map});
      return {};
    });
    return;
  }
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
  table_->apply_presence_window();
  // A changed port applies to every later command-port job.
  start_api_threads();
}

}  // namespace velmora::gui
