#pragma once
// Every modal box and dialog run of the window goes through this seam, so a
// test can answer them without a modal loop.
#include <memory>
#include <optional>

#include <wx/aboutdlg.h>
#include <wx/dialog.h>
#include <wx/string.h>

namespace velmora::gui {

class UserPrompts {
 public:
  virtual ~UserPrompts() = default;
  // A message with one OK button; returns when it is closed.
  virtual void show(wxWindow* parent, const wxString& message, const wxString& caption) = 0;
  // A question with OK and Cancel; true for OK.
  virtual bool confirm(wxWindow* parent, const wxString& message, const wxString& caption) = 0;
  // A message that offers one action beside Close; true when the action
  // was chosen. By default the OK and Cancel question.
  virtual bool offer(wxWindow* parent, const wxString& message, const wxString& caption, const wxString& action) {
    (void)action;
    return confirm(parent, message, caption);
  }
  // A text-entry box with OK and Cancel; empty for Cancel.
  virtual std::optional<wxString> enter_text(wxWindow* parent, const wxString& message, const wxString& caption) = 0;
  // A file box for a new file; empty for Cancel.
  virtual std::optional<wxString> choose_save_file(wxWindow* parent, const wxString& message,
                                                   const wxString& default_name, const wxString& wildcard) = 0;
  // A file box for one existing file, starting in `folder`; empty for Cancel.
  virtual std::optional<wxString> choose_open_file(wxWindow* parent, const wxString& message, const wxString& folder,
                                                   const wxString& wildcard) = 0;
  // Runs a dialog modally; returns its return code.
  virtual int run_modal(wxDialog& dialog) = 0;
  virtual void about(wxWindow* parent, const wxAboutDialogInfo& info) = 0;
};

// The real boxes of wxWidgets.
std::shared_ptr<UserPrompts> make_wx_prompts();

// Ends a dialog with a return code: the modal loop when it runs one, else
// (a dialog driven by a test) it only records the code and hides.
void end_dialog(wxDialog& dialog, int code);

}  // namespace velmora::gui
