// The right-click actions on the selected units. The actions and their rules
// are the unit subsystem's (unit/unit_actions), the walk over the selection
// is the core's (app/unit_action_walk); the window passes the chosen item's
// action, asks what a dialog asks, and shows the notice that ends a walk.
// Web actions queue jobs for the web pool.
#include <wx/menu.h>

#include "app/localplay_send.hpp"
#include "app/netlinx_set.hpp"
#include "app/password_change.hpp"
#include "app/unit_action_walk.hpp"
#include "gui/aes67_config.hpp"
#include "gui/get_change_password.hpp"
#include "gui/get_scale_settings.hpp"
#include "gui/netlinx_config.hpp"
#include "gui/main_window.hpp"
#include "gui/unit_action_menu.hpp"
#include "web/localplay_action.hpp"
#include "web/localplay_scales.hpp"
#include "web/netlinx_choice.hpp"
#include "web/unit_address.hpp"

namespace velmora::gui {

// Shared end of the menu actions and the API command: apply_to walks the selection, and a notice
// it returns is shown once, after the walk.
void Velmora_Frame::for_selected_units(const UnitActionRequest& action) {
  // Jobs queued before a notice stay.
  WalkResult walked = apply_to(*core_, main_list->selected_objects(), action);
  if (walked.notice)
    show_message(wxString::FromUTF8(walked.notice->message), wxString::FromUTF8(walked.notice->caption));
}

void Velmora_Frame::on_unit_action(wxCommandEvent& event) {
  // An id without an action yields null and the event does nothing.
  if (const UnitActionRequest* action = unit_action_of(event.GetId())) for_selected_units(*action);
}

// Opens one modal dialog per selected unit, in turn. A notice from the check ends the whole walk,
// not just this unit; dialogs already finished for earlier units are not taken back.
void Velmora_Frame::on_set_aes67(wxCommandEvent&) {
  for (const auto& unit : main_list->selected_objects()) {
    if (auto notice = aes67_check(*unit)) {
      show_message(wxString::FromUTF8(notice->message), wxString::FromUTF8(notice->caption));
      return;
    }
    AES67Config dialog(*this, unit);
    // Only an abort ends the walk; any other result goes on to the next unit.
    if (prompts_->run_modal(dialog) == wxID_ABORT) return;
  }
}

void Velmora_Frame::on_api_command(wxCommandEvent&) {
  std::optional<wxString> command =
      prompts_->enter_text(this, "Please enter the API command you would like sent", "Send an API command");
  // No value means the prompt was cancelled. An entered text is passed on as it is, without a
  // check here.
  if (!command) return;
  for_selected_units(SendAction{command->utf8_string()});
}

void Velmora_Frame::on_get_netlinx(wxCommandEvent&) {
  for (const auto& unit : main_list->selected_objects()) core_->queue_web(WebJob{unit, GetNetlinx{}});
}

namespace {

// The window's answer for each unit: its NetLinx dialog.
class WindowNetlinxDecisions : public NetlinxDecisions {
 public:
  WindowNetlinxDecisions(Velmora_Frame& frame, UserPrompts& prompts) : frame_(frame), prompts_(prompts) {}
  // Turns the dialog's result into the walk's answer: abort stops the walk, Ok accepts, and
  // anything else skips this unit. The values are written back on Ok alone, so a skipped unit's
  // edits do not reach the caller.
  Answer edit(const UnitPtr& unit, NetlinxDialogValues& values) override {
    NetlinxConfig dialog(frame_, unit, values);
    int result = prompts_.run_modal(dialog);
    if (result == wxID_ABORT) return Answer::stop;
    if (result != wxID_OK) return Answer::skip;
    values = dialog.values;
    return Answer::ok;
  }
  void not_stored(const UnitPtr&, const std::string& problem) override {
    frame_.show_message(wxString::FromUTF8(problem), "Netlinx settings not stored");
  }

 private:
  Velmora_Frame& frame_;
  UserPrompts& prompts_;
};

}  // namespace

void Velmora_Frame::on_set_netlinx(wxCommandEvent&) {
  // Lives on the stack and holds references to the frame and the prompts, so set_netlinx must not
  // keep it after returning.
  WindowNetlinxDecisions decisions(*this, *prompts_);
  set_netlinx(*core_, main_list->selected_objects(), decisions);
}

void Velmora_Frame::on_password_change(wxCommandEvent&) {
  // The dialog checks the confirmation itself.
  struct Dialog : PasswordDecisions {
    Velmora_Frame& frame;
    explicit Dialog(Velmora_Frame& f) : frame(f) {}
    std::optional<PasswordChoice> choose() override {
      GetChangePassword dialog(frame);
      frame.prompts().run_modal(dialog);
      // The decision is read from the dialog's proceed flag, not from the modal result.
      if (!dialog.proceed) return std::nullopt;
      // The new password also fills the third field, the confirmation, because the dialog has
      // already compared the two.
      return PasswordChoice{dialog.current_password, dialog.new_password, dialog.new_password};
    }
  } decisions(*this);
  change_password(*core_, main_list->selected_objects(), decisions);
}

void Velmora_Frame::on_add_localplay(wxCommandEvent&) {
  if (check_for_none_selected()) return;
  // The file dialog, then (except for R2600 units) the scale dialog.
  struct Dialogs : LocalPlayDecisions {
    Velmora_Frame& frame;
    explicit Dialogs(Velmora_Frame& f) : frame(f) {}
    void notice(const std::string& message, const std::string& caption) override {
      frame.show_message(wxString::FromUTF8(message), wxString::FromUTF8(caption));
    }
    // Cancelling either the file dialog or the scale dialog returns no image.
    std::optional<LocalPlayImage> choose_image(bool r2600) override {
      std::optional<wxString> path = frame.prompts().choose_open_file(
          &frame, "Load Image File", wxString::FromUTF8(frame.core().storage_path().string()),
          localplay_file_filter(r2600));
      if (!path) return std::nullopt;
      const std::string image = path->utf8_string();
      // An R2600 unit gets the fixed scale without keeping the aspect, so ask_scale is not
      // reached.
      if (r2600) return LocalPlayImage{image, r2600_localplay_scale, false};
      std::optional<ScaleChoice> choice = ask_scale(&frame, frame.prompts(), image);
      if (!choice) return std::nullopt;
      return LocalPlayImage{image, choice->scale, choice->keep_aspect};
    }
  } decisions(*this);
  // The plan is complete, with its dialogs answered, before the first job is queued; each job is
  // then moved into the queue.
  for (auto& job : plan_localplay(main_list->selected_objects(), decisions)) core_->queue_web(std::move(job));
}

void Velmora_Frame::on_browser(wxCommandEvent&) {
  if (check_for_none_selected()) return;
  // Read once before the loop, so each unit in this walk gets the same user name and password.
  Preferences prefs = core_->prefs();
  std::string user = prefs.ruze_username;
  std::string password = prefs.get_ruze_password();
  for (const auto& unit : main_list->selected_objects()) {
    // The address check and the login target use this one snapshot. Reading the unit again after
    // the check could pick up an address that was never checked.
    RUZEUnitData data = unit->snapshot();
    if (auto refusal = web_address_refusal(data.ip_address)) {
      // The address came from the network: no credentials go anywhere else.
      core_->set_unit_status(unit, *refusal, JobOutcome::refused);
      continue;
    }
    try {
      // The callback lets the target's preparation ask the core for a temporary file; a page is
      // scheduled below only when the target has one.
      BrowserTarget target = prepare_browser_target(data, user, password,
                                                    [this](const std::string& name) { return core_->temporary_file(name); });
      if (target.page) core_->page_files().schedule(*target.page);
      // The offer is made only when the browser did not open. With several failures, each accepted
      // copy replaces the one before on the clipboard.
      if (!browser_->open(target.url) &&
          prompts_->offer(this,
                          wxString::FromUTF8(browser_failure_text(
                              data, "no default browser is set up, or it did not start")),
                          "Open in browser", "Copy address"))
        copy_to_clipboard(plain_unit_address(data));
    } catch (const std::exception& e) {
      // The other selected units still open.
      show_message(wxString::FromUTF8(std::string("Unable to write the login page: ") + e.what()),
                   "Open in browser");
    }
  }
}

}  // namespace velmora::gui
