#pragma once
// What the window's tests share: a scripted stand-in for the boxes and
// dialog runs, a window without network (no interfaces, workers optional),
// a private home folder per test and event pumping.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/main_window.hpp"
#include "support/job_fields.hpp"

namespace velmora::testing {

// A click on a button (or another command event of a control), as wx sends it.
inline void press(wxWindow* control, wxEventType type = wxEVT_BUTTON) {
  wxCommandEvent event(type, control->GetId());
  event.SetEventObject(control);
  control->GetEventHandler()->ProcessEvent(event);
}

struct Box {
  std::string message;
  std::string caption;
  bool operator==(const Box&) const = default;
};

class ScriptedPrompts : public gui::UserPrompts {
 public:
  void show(wxWindow*, const wxString& message, const wxString& caption) override;
  bool confirm(wxWindow*, const wxString& message, const wxString& caption) override;
  std::optional<wxString> enter_text(wxWindow*, const wxString& message, const wxString& caption) override;
  std::optional<wxString> choose_save_file(wxWindow*, const wxString&, const wxString&, const wxString&) override;
  std::optional<wxString> choose_open_file(wxWindow*, const wxString& message, const wxString& folder,
                                           const wxString& wildcard) override;
  int run_modal(wxDialog& dialog) override;
  void about(wxWindow*, const wxAboutDialogInfo& info) override;

  std::vector<Box> shown;     // message boxes with OK
  std::vector<Box> asked;     // OK/Cancel questions
  std::deque<bool> answers;   // for the questions, in order
  std::deque<std::optional<std::string>> texts;  // for text entries (empty: Cancel)
  std::optional<std::string> save_path;
  // The file boxes for an existing file: what each showed, and the answer.
  std::vector<Box> opened;  // message, and the filter as caption
  std::vector<std::string> open_folders;
  std::optional<std::string> open_path;
  // Drives each dialog in turn (set a field, call a handler) in place of the
  // user; a dialog without a driver is a test failure.
  std::deque<std::function<void(wxDialog&)>> dialogs;
  int dialogs_run = 0;
  std::optional<wxAboutDialogInfo> about_info;
};

// A window whose interface list is fixed by the test and whose pool restarts
// are counted.
class TestFrame : public gui::Velmora_Frame {
 public:
  using Velmora_Frame::Velmora_Frame;
  // Counted only: a test's queues stay still.
  void start_api_threads() override { ++api_restarts; }
  InterfaceList interface_list() const override { return interfaces; }
  InterfaceList interfaces;
  int api_restarts = 0;
};

RUZEUnitData unit_data(const std::string& ip, const std::string& mac, const std::string& model = {},
                       const std::string& box_type = {});

class GuiTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::filesystem::path program_folder() const { return home_ / "Documents" / "Velmora"; }
  // Writes a configuration with these units (and whatever `edit` changes)
  // for the next window to load.
  void save_configuration(const std::vector<RUZEUnitData>& units,
                          const std::function<void(Preferences&)>& edit = {});
  // The configuration file once the window's saves asked for so far are written.
  Preferences saved_configuration() const;
  // Pumps until the work the window handed off (saves, folder scans,
  // images) is done and its results are back.
  void settle() const;

  // Opens the window; without workers the queues keep what is put on them.
  TestFrame& open_window(bool start_workers = false);
  // Closes the window through its close box and lets it be destroyed.
  void close_window();

  // Lets the window thread handle what is waiting for it.
  static void pump();
  // Pumps until the condition holds; false when the wait's generous limit
  // (support/wait_for.hpp) passed first.
  static bool pump_until(const std::function<bool()>& condition);

  // Selects these rows (by position on screen).
  void select_rows(const std::vector<std::size_t>& rows);
  std::vector<std::string> column_titles() const;
  // The titles a view shows: the State column, then these.
  static std::vector<std::string> with_state(std::vector<std::string> titles) {
    titles.insert(titles.begin(), "State");
    return titles;
  }
  std::vector<std::string> column_cells(const std::string& title) const;
  // The queued command-port jobs, taken off the queue, as plain fields.
  std::vector<JobFields> take_api_jobs();

  std::shared_ptr<ScriptedPrompts> prompts_ = std::make_shared<ScriptedPrompts>();
  // "Open in browser" goes here when set (before open_window).
  std::shared_ptr<BrowserOpener> browser_;
  // The presence clock of the next window, when set (before open_window).
  gui::UnitPresence::Now clock_;
  // The next window's campaigns run with these changes (before open_window).
  std::function<void(CampaignOptions&)> campaign_tuning_;
  // The next window's network interfaces, in place before it shows.
  InterfaceList interfaces_;
  TestFrame* frame_ = nullptr;

 private:
  std::filesystem::path home_;
  std::string old_home_;
};

// A click on the right-click menu's item with this label, as the menu sends it.
struct MenuClick {
  std::unique_ptr<wxMenu> menu;
  wxCommandEvent event;
};
MenuClick menu_click(const std::string& label);

}  // namespace velmora::testing
