#pragma once
// Layout of the main window: widgets, menus and bindings. Every handler only
// passes its event on; the logic class (Velmora_Frame) overrides them.
#include <memory>

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/srchctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/statusbr.h>

namespace velmora::gui {

// Command ids of the menu bar and the right-click menu.
enum MenuId : int {
  id_preferences = wxID_HIGHEST + 100,
  id_ip_search,
  id_export_csv,
  id_exit,
  id_view_general,
  id_view_netlinx,
  id_view_lldp,
  id_view_firmware,
  id_manual_add,
  id_about,
  id_get_status,
  id_delete,
  id_add_localplay,
  id_get_netlinx,
  id_set_netlinx,
  id_send_firmware,
  id_hdcp_auto,
  id_hdcp_on,
  id_hdcp_off,
  id_enable_tx,
  id_disable_tx,
  id_aes67,
  id_api_command,
  id_password_change,
  id_enable_interleave,
  id_disable_interleave,
  id_browser,
  id_copy_ip,
  id_copy_mac,
  id_undo_delete,
  id_delete_selected,
  id_find,
  id_show_search,
  id_hide_absent,
  id_show_activity,
  id_firmware_campaign,
};

class VelmoraFrame : public wxFrame {
 public:
  explicit VelmoraFrame(wxWindow* parent);

  // The right-click menu of the unit table, built for each popup.
  static std::unique_ptr<wxMenu> make_context_menu();

  virtual void on_close(wxCloseEvent& event) { event.Skip(); }
  virtual void on_broadcast(wxCommandEvent& event) { event.Skip(); }
  virtual void on_add_by_ip(wxCommandEvent& event) { event.Skip(); }
  virtual void on_filter(wxCommandEvent& event) { event.Skip(); }
  // The right-click menu's unit actions of gui/unit_action_menu.hpp.
  virtual void on_unit_action(wxCommandEvent& event) { event.Skip(); }
  virtual void on_delete(wxCommandEvent& event) { event.Skip(); }
  virtual void on_add_localplay(wxCommandEvent& event) { event.Skip(); }
  virtual void on_get_netlinx(wxCommandEvent& event) { event.Skip(); }
  virtual void on_set_netlinx(wxCommandEvent& event) { event.Skip(); }
  virtual void on_send_firmware(wxCommandEvent& event) { event.Skip(); }
  virtual void on_set_aes67(wxCommandEvent& event) { event.Skip(); }
  virtual void on_api_command(wxCommandEvent& event) { event.Skip(); }
  virtual void on_password_change(wxCommandEvent& event) { event.Skip(); }
  virtual void on_browser(wxCommandEvent& event) { event.Skip(); }
  virtual void on_preferences(wxCommandEvent& event) { event.Skip(); }
  virtual void on_exit(wxCommandEvent& event) { event.Skip(); }
  virtual void on_view_general(wxCommandEvent& event) { event.Skip(); }
  virtual void on_view_netlinx(wxCommandEvent& event) { event.Skip(); }
  virtual void on_view_lldp(wxCommandEvent& event) { event.Skip(); }
  virtual void on_view_firmware(wxCommandEvent& event) { event.Skip(); }
  virtual void on_manual_add(wxCommandEvent& event) { event.Skip(); }
  virtual void on_about_box(wxCommandEvent& event) { event.Skip(); }
  virtual void on_export_csv(wxCommandEvent& event) { event.Skip(); }
  virtual void on_copy_ip(wxCommandEvent& event) { event.Skip(); }
  virtual void on_copy_mac(wxCommandEvent& event) { event.Skip(); }
  virtual void on_undo_delete(wxCommandEvent& event) { event.Skip(); }
  virtual void on_find(wxCommandEvent& event) { event.Skip(); }
  virtual void on_show_search(wxCommandEvent& event) { event.Skip(); }
  virtual void on_hide_absent(wxCommandEvent& event) { event.Skip(); }
  virtual void on_search_text(wxCommandEvent& event) { event.Skip(); }
  virtual void on_show_activity(wxCommandEvent& event) { event.Skip(); }
  virtual void on_activity_copy(wxCommandEvent& event) { event.Skip(); }
  virtual void on_activity_save(wxCommandEvent& event) { event.Skip(); }
  virtual void on_firmware_campaign(wxCommandEvent& event) { event.Skip(); }
  // Pops up the right-click menu on the table panel.
  virtual void olv_panelOnContextMenu(wxMouseEvent& event);

  wxButton* broadcast_btn;
  wxButton* ip_search_btn;
  wxChoice* filter_cmb;
  // The search row above the table (hidden and shown as a whole).
  wxPanel* search_pane;
  wxSearchCtrl* search_box;
  wxPanel* olv_panel;
  wxBoxSizer* olv_sizer;
  // Below the table, hidden until View > Activity: the selected unit's jobs.
  wxPanel* activity_pane;
  wxStaticText* activity_title_lbl;
  wxTextCtrl* activity_txt;
  wxButton* activity_copy_btn;
  wxButton* activity_save_btn;
  // Field 0: the counts; field 1: the last search's result.
  wxStatusBar* status_bar;

 protected:
  // Pops up the right-click menu at the mouse position.
  void popup_context_menu(wxWindow* over, const wxPoint& at = wxDefaultPosition);

 private:
  void build_menu_bar();
};

}  // namespace velmora::gui
