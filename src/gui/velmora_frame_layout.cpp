/*
 * Creates the main window's widgets, menu bar and status bar, and ties their events to virtual
 * handlers that a derived class overrides. The constructor first nests the panes in sizers, then
 * adds the two bars, and binds events last. Menu items and handlers meet only through command ids:
 * the builders put ids into menus, and the constructor binds those ids on the frame. The popup
 * menu uses the same bindings, because its command events travel up from the table panel to the
 * frame.
 */
#include "gui/velmora_frame_layout.hpp"

#include <wx/stattext.h>

#include "gui/unit_action_menu.hpp"

namespace velmora::gui {

// The parent given to each widget owns and deletes it, so the raw pointers kept in the members
// must never be deleted by hand and are valid only while the window lives.
VelmoraFrame::VelmoraFrame(wxWindow* parent)
    : wxFrame(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(700, 500),
              wxDEFAULT_FRAME_STYLE | wxTAB_TRAVERSAL) {
  // The starting size is also the smallest one; the default second argument sets no upper limit.
  SetSizeHints(wxSize(700, 500), wxDefaultSize);

  auto* panel = new wxPanel(this);
  auto* main_sizer = new wxBoxSizer(wxVERTICAL);

  auto* top = new wxBoxSizer(wxHORIZONTAL);
  broadcast_btn = new wxButton(panel, wxID_ANY, "Broadcast Search");
  broadcast_btn->SetToolTip("Send a discovery broadcast on every interface");
  top->Add(broadcast_btn, 0, wxALL, 5);
  ip_search_btn = new wxButton(panel, wxID_ANY, "IP Search");
  ip_search_btn->SetToolTip("Search by IP");
  top->Add(ip_search_btn, 0, wxALL, 5);
  // The spacer takes all the free width of the row, which keeps the two buttons at the left and
  // pushes the filter to the right edge.
  top->AddStretchSpacer(1);
  top->Add(new wxStaticText(panel, wxID_ANY, "Filter"), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  filter_cmb = new wxChoice(panel, wxID_ANY);
  // Wide enough for a model word and the drop-down arrow on every platform.
  filter_cmb->SetMinSize(wxSize(FromDIP(130), -1));
  filter_cmb->SetToolTip("Show only the units of one model");
  top->Add(filter_cmb, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  main_sizer->Add(top, 0, wxEXPAND);

  // The search box has a panel of its own, so hiding that one window removes the whole row. A
  // sizer skips hidden windows, but the space is given to the others only at the next layout.
  search_pane = new wxPanel(panel);
  auto* search_row = new wxBoxSizer(wxHORIZONTAL);
  search_box = new wxSearchCtrl(search_pane, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                wxTE_PROCESS_ENTER);
  search_box->ShowCancelButton(true);
  search_box->SetDescriptiveText("Search name, IP, MAC, serial, model or status (Ctrl+F)");
  search_box->SetToolTip("Every word must match; Esc clears");
  search_row->Add(search_box, 1, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 5);
  search_pane->SetSizer(search_row);
  main_sizer->Add(search_pane, 0, wxEXPAND);

  // The panel starts empty, and olv_sizer is where the table is to be placed. It is the only item
  // of main_sizer with proportion 1, so it takes all the height the other rows leave and alone
  // grows with the window.
  olv_panel = new wxPanel(panel);
  olv_sizer = new wxBoxSizer(wxVERTICAL);
  olv_panel->SetSizer(olv_sizer);
  main_sizer->Add(olv_panel, 1, wxEXPAND);

  activity_pane = new wxPanel(panel);
  auto* activity_sizer = new wxBoxSizer(wxVERTICAL);
  auto* activity_top = new wxBoxSizer(wxHORIZONTAL);
  activity_title_lbl = new wxStaticText(activity_pane, wxID_ANY, "Activity");
  activity_top->Add(activity_title_lbl, 1, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  activity_copy_btn = new wxButton(activity_pane, wxID_ANY, "Copy");
  activity_top->Add(activity_copy_btn, 0, wxALL, 5);
  activity_save_btn = new wxButton(activity_pane, wxID_ANY, "Save as...");
  activity_top->Add(activity_save_btn, 0, wxALL, 5);
  activity_sizer->Add(activity_top, 0, wxEXPAND);
  // The width of -1 is left to the sizer, and 180 is the wanted height. Without wrapping, a long
  // line stays on one line and is reached by scrolling sideways.
  activity_txt = new wxTextCtrl(activity_pane, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(-1, 180),
                                wxTE_MULTILINE | wxTE_READONLY | wxTE_DONTWRAP);
  // The fixed-width font keeps text that is aligned with spaces in columns.
  activity_txt->SetFont(wxFont(wxFontInfo().Family(wxFONTFAMILY_TELETYPE)));
  activity_sizer->Add(activity_txt, 1, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 5);
  activity_pane->SetSizer(activity_sizer);
  // Hidden before the first layout, the pane takes no room at the start; this has to agree with
  // the unchecked Activity item in the View menu.
  activity_pane->Hide();
  main_sizer->Add(activity_pane, 0, wxEXPAND);
  panel->SetSizer(main_sizer);

  auto* frame_sizer = new wxBoxSizer(wxVERTICAL);
  frame_sizer->Add(panel, 1, wxEXPAND);
  SetSizer(frame_sizer);

  build_menu_bar();
  status_bar = CreateStatusBar(2);
  // Negative widths are shares and not pixels: -1 and -1 split the bar into equal halves, while -2
  // and -1 would give the first field two thirds. The count passed on must match the number of
  // fields created.
  const int status_widths[] = {-1, -1};
  status_bar->SetStatusWidths(2, status_widths);

  // A pointer to a virtual member calls the override when the event arrives, although it is bound
  // while only the base part of the object exists. An override that neither skips this event nor
  // destroys the window keeps the window open.
  Bind(wxEVT_CLOSE_WINDOW, &VelmoraFrame::on_close, this);
  broadcast_btn->Bind(wxEVT_BUTTON, &VelmoraFrame::on_broadcast, this);
  ip_search_btn->Bind(wxEVT_BUTTON, &VelmoraFrame::on_add_by_ip, this);
  filter_cmb->Bind(wxEVT_CHOICE, &VelmoraFrame::on_filter, this);
  activity_copy_btn->Bind(wxEVT_BUTTON, &VelmoraFrame::on_activity_copy, this);
  activity_save_btn->Bind(wxEVT_BUTTON, &VelmoraFrame::on_activity_save, this);
  // Typing and the cancel button share one handler. An override that empties the box with Clear or
  // SetValue raises the text event again and so enters the handler a second time.
  search_box->Bind(wxEVT_TEXT, &VelmoraFrame::on_search_text, this);
  search_box->Bind(wxEVT_SEARCHCTRL_CANCEL_BTN, &VelmoraFrame::on_search_text, this);
  // Mouse events do not travel up to parent windows, so this sees clicks on the bare panel and not
  // those on a child window lying over it.
  olv_panel->Bind(wxEVT_RIGHT_DOWN, &VelmoraFrame::olv_panelOnContextMenu, this);

  // A new menu item needs an id in MenuId, an Append in a menu builder and a row here. Two ids may
  // share a handler: id_delete and id_delete_selected both lead to on_delete, and id_ip_search
  // runs the same handler as the IP Search button.
  const std::pair<int, void (VelmoraFrame::*)(wxCommandEvent&)> handlers[] = {
      {id_preferences, &VelmoraFrame::on_preferences},
      {id_ip_search, &VelmoraFrame::on_add_by_ip},
      {id_export_csv, &VelmoraFrame::on_export_csv},
      {id_exit, &VelmoraFrame::on_exit},
      {id_view_general, &VelmoraFrame::on_view_general},
      {id_view_netlinx, &VelmoraFrame::on_view_netlinx},
      {id_view_lldp, &VelmoraFrame::on_view_lldp},
      {id_view_firmware, &VelmoraFrame::on_view_firmware},
      {id_manual_add, &VelmoraFrame::on_manual_add},
      {id_about, &VelmoraFrame::on_about_box},
      {id_delete, &VelmoraFrame::on_delete},
      {id_add_localplay, &VelmoraFrame::on_add_localplay},
      {id_get_netlinx, &VelmoraFrame::on_get_netlinx},
      {id_set_netlinx, &VelmoraFrame::on_set_netlinx},
      {id_send_firmware, &VelmoraFrame::on_send_firmware},
      {id_aes67, &VelmoraFrame::on_set_aes67},
      {id_api_command, &VelmoraFrame::on_api_command},
      {id_password_change, &VelmoraFrame::on_password_change},
      {id_browser, &VelmoraFrame::on_browser},
      {id_copy_ip, &VelmoraFrame::on_copy_ip},
      {id_copy_mac, &VelmoraFrame::on_copy_mac},
      {id_undo_delete, &VelmoraFrame::on_undo_delete},
      {id_delete_selected, &VelmoraFrame::on_delete},
      {id_find, &VelmoraFrame::on_find},
      {id_show_search, &VelmoraFrame::on_show_search},
      {id_hide_absent, &VelmoraFrame::on_hide_absent},
      {id_show_activity, &VelmoraFrame::on_show_activity},
      {id_firmware_campaign, &VelmoraFrame::on_firmware_campaign},
  };
  for (const auto& [id, handler] : handlers) Bind(wxEVT_MENU, handler, this, id);
  // These items all go to one handler, which has to tell them apart by the id in the event. An id
  // that is also in the table above would be bound twice.
  for (const auto& item : unit_action_items()) Bind(wxEVT_MENU, &VelmoraFrame::on_unit_action, this, item.id);
}

// Ownership passes upward: each menu belongs to the bar once appended, and the bar belongs to the
// frame after SetMenuBar.
void VelmoraFrame::build_menu_bar() {
  auto* bar = new wxMenuBar();
  auto* file = new wxMenu();
  file->Append(id_preferences, "Preferences");
  file->Append(id_ip_search, "IP Search");
  file->Append(id_export_csv, "Export CSV...");
  file->Append(id_exit, "Exit");
  bar->Append(file, "File");
  auto* edit = new wxMenu();
  // The part after the tab is the keyboard shortcut. The last text is help, which wxWidgets shows
  // in the first status field while the item is highlighted, covering for that time what stands
  // there.
  edit->Append(id_undo_delete, "Undo Delete\tCtrl+Z", "Bring back the units deleted last");
  // There is nothing to undo at the start, so the item stays grey until other code enables it by
  // its id.
  edit->Enable(id_undo_delete, false);
  // Having an id apart from the popup's id_delete lets this item be enabled or greyed by itself.
  edit->Append(id_delete_selected, "Delete Selected Units...", "Delete the selected units from the list");
  edit->AppendSeparator();
  edit->Append(id_find, "Find\tCtrl+F", "Search the table");
  bar->Append(edit, "Edit");
  auto* view = new wxMenu();
  view->Append(id_view_general, "General");
  view->Append(id_view_netlinx, "Netlinx");
  view->Append(id_view_lldp, "LLDP");
  view->Append(id_view_firmware, "Firmware");
  view->AppendSeparator();
  view->AppendCheckItem(id_show_search, "Search Bar", "Show the search box above the table");
  // The tick matches the search pane, which starts visible. Check raises no menu event, so
  // on_show_search does not run here.
  view->Check(id_show_search, true);
  view->AppendCheckItem(id_hide_absent, "Hide absent units", "Hide the units that have not answered lately");
  view->AppendCheckItem(id_show_activity, "Activity", "Show what was sent to the selected unit and what it answered");
  bar->Append(view, "View");
  auto* tools = new wxMenu();
  tools->Append(id_manual_add, "Manually Add IP");
  tools->Append(id_firmware_campaign, "Firmware campaign", "Show the firmware campaign: its units, progress and report");
  bar->Append(tools, "Tools");
  auto* about = new wxMenu();
  about->Append(id_about, "About");
  bar->Append(about, "About");
  SetMenuBar(bar);
}

// The caller owns the returned menu, and the menu owns its submenus, so one delete frees the whole
// tree. Being static, it needs no window and cannot grey or tick items by the window's state.
std::unique_ptr<wxMenu> VelmoraFrame::make_context_menu() {
  auto menu = std::make_unique<wxMenu>();
  menu->Append(id_get_status, "Get Status");
  menu->Append(id_delete, "Delete");
  menu->Append(id_add_localplay, "Add host/localplay image");
  auto* netlinx = new wxMenu();
  netlinx->Append(id_get_netlinx, "Get Netlinx");
  netlinx->Append(id_set_netlinx, "Set Netlinx");
  menu->AppendSubMenu(netlinx, "Netlinx");
  menu->Append(id_send_firmware, "Send Firmware");
  auto* hdcp = new wxMenu();
  auto* enable_hdcp = new wxMenu();
  enable_hdcp->Append(id_hdcp_auto, "HDCP auto");
  enable_hdcp->Append(id_hdcp_on, "HDCP on");
  hdcp->AppendSubMenu(enable_hdcp, "Enable HDCP");
  hdcp->Append(id_hdcp_off, "Disable HDCP");
  menu->AppendSubMenu(hdcp, "HDCP");
  auto* tx = new wxMenu();
  tx->Append(id_enable_tx, "Enable TX");
  tx->Append(id_disable_tx, "Disable TX");
  menu->AppendSubMenu(tx, "TX Control");
  menu->Append(id_aes67, "AES 67");
  menu->Append(id_api_command, "Send API Command");
  menu->Append(id_password_change, "Change Password");
  auto* interleave = new wxMenu();
  interleave->Append(id_enable_interleave, "Enable Interleave");
  interleave->Append(id_disable_interleave, "Disable Interleave");
  menu->AppendSubMenu(interleave, "Interleave");
  menu->Append(id_browser, "Open in browser");
  menu->Append(id_copy_ip, "Copy IP");
  menu->Append(id_copy_mac, "Copy MAC");
  return menu;
}

// The event's position is relative to olv_panel, which is also what PopupMenu expects for that
// window; passing another window would put the menu in the wrong place.
void VelmoraFrame::olv_panelOnContextMenu(wxMouseEvent& event) { popup_context_menu(olv_panel, event.GetPosition()); }

// PopupMenu returns only when the menu has closed, so the local owner keeps it alive long enough.
// The window passed as `over` must lie inside this frame, or the chosen command would not reach
// the frame's bindings.
void VelmoraFrame::popup_context_menu(wxWindow* over, const wxPoint& at) {
  auto menu = make_context_menu();
  over->PopupMenu(menu.get(), at);
}

}  // namespace velmora::gui
