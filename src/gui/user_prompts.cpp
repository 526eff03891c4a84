/*
 * Puts the program's questions to the user through modal wxWidgets dialogs, behind the UserPrompts
 * interface. Each message, text or file prompt builds its dialog on the stack, blocks in
 * ShowModal() and turns the result into a bool or an optional, where an empty optional means the
 * user backed out. end_dialog() is the counterpart for closing a dialog, whether or not it runs
 * modally.
 */
#include "gui/user_prompts.hpp"

#include <algorithm>

#include <wx/display.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>
#include <wx/textdlg.h>

namespace velmora::gui {
namespace {

// The file dialog's own default can be taller than a small screen (822 px
// with GTK); it gets a size that fits the work area of its display.
void fit_file_dialog(wxFileDialog& box, wxWindow* parent) {
  int index = parent ? wxDisplay::GetFromWindow(parent) : wxNOT_FOUND;
  wxRect area = wxDisplay(static_cast<unsigned>(index == wxNOT_FOUND ? 0 : index)).GetClientArea();
  // Multiplying before dividing matters in integer arithmetic, as 9 / 10 alone is 0. On a work
  // area of 1024 x 560 at normal scale this gives 900 x 476.
  wxSize size(std::min(box.FromDIP(900), area.GetWidth() * 9 / 10), std::min(box.FromDIP(600), area.GetHeight() * 17 / 20));
  box.SetSize(size);
  box.CentreOnParent();
}

class WxPrompts final : public UserPrompts {
 public:
  void show(wxWindow* parent, const wxString& message, const wxString& caption) override {
    wxMessageDialog box(parent, message, caption, wxOK);
    box.ShowModal();
  }
  bool confirm(wxWindow* parent, const wxString& message, const wxString& caption) override {
    wxMessageDialog box(parent, message, caption, wxOK | wxCANCEL);
    return box.ShowModal() == wxID_OK;
  }
  bool offer(wxWindow* parent, const wxString& message, const wxString& caption, const wxString& action) override {
    wxMessageDialog box(parent, message, caption, wxYES_NO | wxICON_WARNING);
    box.SetYesNoLabels(action, "Close");
    // Only the button labelled with the action yields true; any other result counts as declined.
    return box.ShowModal() == wxID_YES;
  }
  std::optional<wxString> enter_text(wxWindow* parent, const wxString& message, const wxString& caption) override {
    wxTextEntryDialog box(parent, message, caption, wxEmptyString, wxOK | wxCANCEL);
    if (box.ShowModal() != wxID_OK) return std::nullopt;
    // Confirming an empty field returns an empty string, which callers can tell apart from
    // cancelling.
    return box.GetValue();
  }
  std::optional<wxString> choose_save_file(wxWindow* parent, const wxString& message, const wxString& default_name,
                                           const wxString& wildcard) override {
    // The dialog itself asks before an existing file is chosen, so a returned path already has the
    // user's consent to overwrite.
    wxFileDialog box(parent, message, wxEmptyString, default_name, wildcard, wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    fit_file_dialog(box, parent);
    if (box.ShowModal() != wxID_OK) return std::nullopt;
    return box.GetPath();
  }
  std::optional<wxString> choose_open_file(wxWindow* parent, const wxString& message, const wxString& folder,
                                           const wxString& wildcard) override {
    wxFileDialog box(parent, message, folder, wxEmptyString, wildcard, wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    fit_file_dialog(box, parent);
    if (box.ShowModal() != wxID_OK) return std::nullopt;
    return box.GetPath();
  }
  int run_modal(wxDialog& dialog) override { return dialog.ShowModal(); }
  void about(wxWindow* parent, const wxAboutDialogInfo& info) override { wxAboutBox(info, parent); }
};

}  // namespace

std::shared_ptr<UserPrompts> make_wx_prompts() { return std::make_shared<WxPrompts>(); }

void end_dialog(wxDialog& dialog, int code) {
  // EndModal() is valid only while ShowModal() runs, and makes it return the code. Otherwise the
  // code is stored and the dialog hidden; it is not destroyed, so its owner can still read the
  // code.
  if (dialog.IsModal()) {
    dialog.EndModal(code);
    return;
  }
  dialog.SetReturnCode(code);
  dialog.Hide();
}

}  // namespace velmora::gui
