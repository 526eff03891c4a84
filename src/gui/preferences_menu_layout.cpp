/*
 * Builds the Preferences dialog as nested titled boxes of controls, then connects the control
 * events to virtual handlers that a derived class can override. The column checkboxes are
 * generated from tables and have no member pointers. They are reached by window name instead:
 * checkbox_name derives it from a column title both when a box is created and when column_checkbox
 * looks it up, so both sides must use the same title. The constructor creates the controls first
 * and binds them last.
 */
#include "gui/preferences_menu_layout.hpp"
#include "gui/layout_helpers.hpp"
#include "core/preferences.hpp"

#include <cctype>
#include <sstream>

#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

namespace velmora::gui {
namespace {

// Checkbox labels per box; "Software Verison" is the label of the column
// "Software Version" (the pairing goes by column title).
struct ColumnBox {
  // Text beside the box; it plays no part in the lookup, so its wording can differ from the
  // column's title.
  const char* label;
  // Title of the table column. The window name and the always_shown test both come from it, so a
  // change here must match the title that callers pass to column_checkbox.
  const char* column;
};

const ColumnBox general_left[] = {{"Time", "Time"}, {"Name", "Name"}, {"Type", "Type"},      {"Model", "Model"},
                                     {"MAC", "MAC"},   {"IP", "IP"},     {"Serial", "Serial"}};
const ColumnBox general_right[] = {{"Stream", "Stream"},
                                      {"Mode", "Mode"},
                                      {"Resolution", "Resolution"},
                                      {"Audio", "Audio"},
                                      {"HDCP", "HDCP"},
                                      {"AES67 Enable", "AES67 Enable"},
                                      {"AES67 Address", "AES67 Address"},
                                      {"Status", "Status"}};
const ColumnBox netlinx_boxes[] = {{"Netlinx Enable", "Netlinx Enable"}, {"Netlinx Status", "Netlinx Status"},
                                      {"Master Mode", "Master Mode"},       {"Master IP", "Master IP"},
                                      {"Netlinx Device", "Netlinx Device"}, {"Netlinx System", "Netlinx System"}};
const ColumnBox lldp_boxes[] = {{"LLDP Chassis ID", "LLDP Chassis ID"},
                                   {"LLDP SYS Name", "LLDP SYS Name"},
                                   {"LLDP SYS Desc", "LLDP SYS Desc"},
                                   {"LLDP Port Desc", "LLDP Port Desc"},
                                   {"LLDP Port ID", "LLDP Port ID"}};
// The second row's box is named "software_version_chk", from its column title. Asking
// column_checkbox for the label's spelling would look for "software_verison_chk" and find nothing.
const ColumnBox firmware_boxes[] = {{"Firmware Release", "Firmware Release"},
                                       {"Software Verison", "Software Version"},
                                       {"Web Version", "Web Version"}};

// Compares whole column titles, with case. The boxes of these four columns start ticked and cannot
// be changed by the user.
bool always_shown(const std::string& column) {
  return column == "Time" || column == "MAC" || column == "IP" || column == "Status";
}

// Taking the table by reference to an array lets the compiler deduce N, so a row added to a table
// needs no count changed elsewhere. The parent is separate from the sizer because a plain
// wxBoxSizer has no window of its own.
template <std::size_t N>
void add_checkboxes(wxWindow* parent, wxSizer* sizer, const ColumnBox (&items)[N]) {
  for (const auto& item : items) {
    // The window name is the last constructor argument, so the defaults before it have to be
    // spelled out to reach it.
    auto* box = new wxCheckBox(parent, wxID_ANY, item.label, wxDefaultPosition, wxDefaultSize, 0,
                               wxDefaultValidator, checkbox_name(item.column));
    if (always_shown(item.column)) {
      // Ticked before it is disabled, so the greyed box shows the column as displayed.
      box->SetValue(true);
      box->Disable();
    }
    sizer->Add(box, 0, wxLEFT | wxRIGHT | wxTOP, 4);
  }
}

// Each label gets the same minimum width, so that the fields in rows below one another start at
// the same place.
wxStaticText* fixed_label(wxWindow* parent, const char* text) {
  auto* label = new wxStaticText(parent, wxID_ANY, text);
  set_min_width(label, 100);
  return label;
}

// Proportion 1 gives the field the spare width while the label keeps its own. The caller must add
// the returned row to a sizer, which then owns it.
wxBoxSizer* labelled_row(wxStaticText* label, wxWindow* field) {
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(label, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  row->Add(field, 1, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  return row;
}

}  // namespace

// Splits on white space, so repeated or outer spaces do not change the name. "Software Version"
// becomes "software_", then "software_version_", then "software_version_chk"; an empty title gives
// just "chk".
std::string checkbox_name(const std::string& column_title) {
  std::istringstream words(column_title);
  std::string word, name;
  while (words >> word) {
    // std::tolower is undefined for negative values other than EOF, which a plain char outside
    // ASCII can be; hence the cast to unsigned char first.
    for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    name += word + "_";
  }
  return name + "chk";
}

// The windows made here belong to their parent window and the sizers to the sizer they are added
// to, so nothing is deleted by hand. Controls inside a titled box are children of that box, not of
// the dialog, as wxWidgets advises for wxStaticBoxSizer. The public control pointers are not set
// before this constructor runs.
PreferencesMenu::PreferencesMenu(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, "Preferences", wxDefaultPosition, wxSize(721, 629), wxDEFAULT_DIALOG_STYLE) {
  auto* sizer = new wxBoxSizer(wxVERTICAL);

  auto* settings = new wxStaticBoxSizer(wxVERTICAL, this, "Preferences");
  wxWindow* settings_box = settings->GetStaticBox();

  // The first box: multicast and the port on the left, the two limits
  // stacked on the right (the dialog's fixed height has no room for more rows).
  auto* first = new wxStaticBoxSizer(wxHORIZONTAL, settings_box, wxEmptyString);
  wxWindow* first_box = first->GetStaticBox();
  auto* discovery = new wxBoxSizer(wxVERTICAL);
  multicast_chk = new wxCheckBox(first_box, wxID_ANY, "Multicast Discovery Enable");
  discovery->Add(multicast_chk, 0, wxALL, 5);
  const wxString ports[] = {"50001", "50002"};
  ruze_api_port_cmb = new wxChoice(first_box, wxID_ANY, wxDefaultPosition, wxDefaultSize, 2, ports);
  // Index 1 selects "50002", so the choice is not blank before the stored port is filled in.
  // Reordering the ports changes this default.
  ruze_api_port_cmb->SetSelection(1);
  auto* port_row = new wxBoxSizer(wxHORIZONTAL);
  port_row->Add(new wxStaticText(first_box, wxID_ANY, "RUZe API Port"), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  port_row->Add(ruze_api_port_cmb, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  discovery->Add(port_row, 0);
  first->Add(discovery, 0);
  // Takes all the spare width, as its neighbours have proportion 0, and so pushes the limits to
  // the right edge.
  first->AddStretchSpacer();

  // Two columns, with as many rows as the items need. Cells fill in the order of the Add calls, so
  // each label must be added directly before its spin control.
  auto* limits = new wxFlexGridSizer(0, 2, 2, 5);
  // The lower bound of 1 rules out a limit of zero connections. The casts are there because
  // wxSpinCtrl takes its bounds and start value as int.
  api_max_connections_spn =
      new wxSpinCtrl(first_box, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, 1,
                     static_cast<int>(command_port_most_connections),
                     static_cast<int>(command_port_default_connections));
  firmware_downloads_spn =
      new wxSpinCtrl(first_box, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, 1,
                     static_cast<int>(firmware_most_downloads), static_cast<int>(firmware_default_downloads));
  limits->Add(new wxStaticText(first_box, wxID_ANY, "Command connections at once"), 0, wxALIGN_CENTER_VERTICAL);
  limits->Add(api_max_connections_spn, 0, wxALIGN_CENTER_VERTICAL);
  limits->Add(new wxStaticText(first_box, wxID_ANY, "Firmware downloads at once"), 0, wxALIGN_CENTER_VERTICAL);
  limits->Add(firmware_downloads_spn, 0, wxALIGN_CENTER_VERTICAL);
  // Unlike the two limits above, this one may be 0, which means no retry.
  firmware_retries_spn = new wxSpinCtrl(first_box, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                        wxSP_ARROW_KEYS, 0, firmware_most_retries, firmware_default_retries);
  limits->Add(new wxStaticText(first_box, wxID_ANY, "Firmware retries"), 0, wxALIGN_CENTER_VERTICAL);
  limits->Add(firmware_retries_spn, 0, wxALIGN_CENTER_VERTICAL);
  firmware_first_wave_spn = new wxSpinCtrl(first_box, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                           wxSP_ARROW_KEYS, 0, static_cast<int>(firmware_most_first_wave), 0);
  firmware_first_wave_spn->SetToolTip("0: every unit at once; otherwise the others start once these all completed");
  limits->Add(new wxStaticText(first_box, wxID_ANY, "First upgrade K units alone"), 0, wxALIGN_CENTER_VERTICAL);
  limits->Add(firmware_first_wave_spn, 0, wxALIGN_CENTER_VERTICAL);
  presence_window_spn =
      new wxSpinCtrl(first_box, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, 1,
                     static_cast<int>(presence_most_seconds), static_cast<int>(presence_default_seconds));
  presence_window_spn->SetToolTip("A unit that has not answered for this long is shown as absent");
  limits->Add(new wxStaticText(first_box, wxID_ANY, "Absent after (seconds)"), 0, wxALIGN_CENTER_VERTICAL);
  limits->Add(presence_window_spn, 0, wxALIGN_CENTER_VERTICAL);
  first->Add(limits, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  settings->Add(first, 0, wxEXPAND | wxALL, 5);

  auto* second = new wxStaticBoxSizer(wxVERTICAL, settings_box, wxEmptyString);
  ruze_username_txt = new wxTextCtrl(second->GetStaticBox(), wxID_ANY);
  second->Add(labelled_row(fixed_label(second->GetStaticBox(), "Ruze Username"), ruze_username_txt), 0, wxEXPAND);
  // wxTE_PROCESS_ENTER is what makes the field send wxEVT_TEXT_ENTER; without it the binding to
  // on_ok below would never fire.
  ruze_password_txt = new wxTextCtrl(second->GetStaticBox(), wxID_ANY, wxEmptyString, wxDefaultPosition,
                                     wxDefaultSize, wxTE_PASSWORD | wxTE_PROCESS_ENTER);
  second->Add(labelled_row(fixed_label(second->GetStaticBox(), "Ruze Password"), ruze_password_txt), 0, wxEXPAND);
  // Starts empty and hidden, and a sizer gives a hidden window no space. Code that shows it must
  // lay out the dialog again to give it a place.
  ruze_password_state_lbl = new wxStaticText(second->GetStaticBox(), wxID_ANY, wxEmptyString);
  second->Add(ruze_password_state_lbl, 0, wxLEFT | wxRIGHT | wxBOTTOM, 5);
  // Takes room only when there is something to say (see the logic class).
  ruze_password_state_lbl->Hide();
  settings->Add(second, 0, wxEXPAND | wxALL, 5);

  auto* third = new wxStaticBoxSizer(wxVERTICAL, settings_box, wxEmptyString);
  // wxDIRP_USE_TEXTCTRL adds a text field, so the folder can be typed as well as picked.
  dir_picker_txt = new wxDirPickerCtrl(third->GetStaticBox(), wxID_ANY, wxEmptyString, "Select a folder",
                                       wxDefaultPosition, wxDefaultSize, wxDIRP_USE_TEXTCTRL | wxDIRP_DIR_MUST_EXIST);
  third->Add(labelled_row(fixed_label(third->GetStaticBox(), "Firmware Directory"), dir_picker_txt), 0, wxEXPAND);
  settings->Add(third, 0, wxEXPAND | wxALL, 5);
  sizer->Add(settings, 0, wxEXPAND | wxALL, 5);

  auto* shown = new wxStaticBoxSizer(wxHORIZONTAL, this, "Columns Displayed");
  wxWindow* shown_box = shown->GetStaticBox();
  auto* general = new wxStaticBoxSizer(wxHORIZONTAL, shown_box, "General");
  auto* left = new wxBoxSizer(wxVERTICAL);
  auto* right = new wxBoxSizer(wxVERTICAL);
  add_checkboxes(general->GetStaticBox(), left, general_left);
  add_checkboxes(general->GetStaticBox(), right, general_right);
  general->Add(left, 0);
  general->Add(right, 0);
  shown->Add(general, 0, wxEXPAND | wxALL, 5);
  auto* netlinx = new wxStaticBoxSizer(wxVERTICAL, shown_box, "Netlinx");
  add_checkboxes(netlinx->GetStaticBox(), netlinx, netlinx_boxes);
  shown->Add(netlinx, 0, wxEXPAND | wxALL, 5);
  auto* lldp = new wxStaticBoxSizer(wxVERTICAL, shown_box, "LLDP");
  add_checkboxes(lldp->GetStaticBox(), lldp, lldp_boxes);
  shown->Add(lldp, 0, wxEXPAND | wxALL, 5);
  auto* firmware = new wxStaticBoxSizer(wxVERTICAL, shown_box, "Firmware");
  add_checkboxes(firmware->GetStaticBox(), firmware, firmware_boxes);
  shown->Add(firmware, 0, wxEXPAND | wxALL, 5);
  // Proportion 1 hands the columns the height left over by the settings above and the buttons
  // below, both added with 0.
  sizer->Add(shown, 1, wxEXPAND | wxALL, 5);

  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  save_btn = new wxButton(this, wxID_ANY, "Save");
  // With wxID_CANCEL, wxDialog treats Escape and the close box as a press of this button, so they
  // reach on_cancel too. Save has no standard id, so the dialog does nothing for it by itself.
  cancel_btn = new wxButton(this, wxID_CANCEL, "Cancel");
  buttons->Add(save_btn, 0, wxALL, 5);
  buttons->Add(cancel_btn, 0, wxALL, 5);
  sizer->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 5);

  // Hands the whole sizer tree to the dialog. The size is set again before Layout, so the controls
  // are arranged for the final size; the style has no resize border, so the user cannot enlarge
  // it.
  SetSizer(sizer);
  SetSize(wxSize(721, 629));
  Layout();
  Centre();

  // The bindings name the base class's methods, but these are virtual, so an override in a derived
  // class is what runs.
  ruze_password_txt->Bind(wxEVT_TEXT_ENTER, &PreferencesMenu::on_ok, this);
  dir_picker_txt->Bind(wxEVT_DIRPICKER_CHANGED, &PreferencesMenu::on_firmware_directory, this);
  save_btn->Bind(wxEVT_BUTTON, &PreferencesMenu::on_save, this);
  cancel_btn->Bind(wxEVT_BUTTON, &PreferencesMenu::on_cancel, this);
}

// The search covers all descendants of this dialog, which is needed because the boxes sit several
// levels down. The cast passes a null result through and also gives null if the window found is
// not a checkbox.
wxCheckBox* PreferencesMenu::column_checkbox(const std::string& column_title) const {
  return dynamic_cast<wxCheckBox*>(wxWindow::FindWindowByName(checkbox_name(column_title), this));
}

}  // namespace velmora::gui
