/*
 * Runs the real main window inside a test, with scripted answers in place of message boxes and a
 * temporary home folder in place of the user's. A test normally saves a configuration, opens the
 * window, queues answers, triggers an action and then reads the list or the file back. Answers
 * must be queued before the action that needs them, since an unexpected question, text entry or
 * dialog fails the test. Nothing runs the event loop in the background: events are handled when a
 * helper pumps them, and waiting for work to end means pumping until it has.
 */
#include "gui_fixture.hpp"

#include <stdlib.h>

#include <thread>

#include <wx/app.h>
#include <wx/weakref.h>

#include "core/config_file.hpp"
#include "core/installation.hpp"
#include "support/core_probe.hpp"
#include "support/wait_for.hpp"

namespace velmora::testing {
namespace fs = std::filesystem;

namespace {
// Gives an empty list rather than no value, so the network of the machine running the tests does
// not reach the core through this source.
class NoInterfaces : public InterfaceSource {
 public:
  std::optional<InterfaceList> enumerate() override { return InterfaceList{}; }
};
}  // namespace

void ScriptedPrompts::show(wxWindow*, const wxString& message, const wxString& caption) {
  shown.push_back({message.utf8_string(), caption.utf8_string()});
}

// The question is recorded before an answer is looked for, so even an unexpected one can be
// inspected. With no answer queued the test fails but gets "no", and the code under test carries
// on as if refused.
bool ScriptedPrompts::confirm(wxWindow*, const wxString& message, const wxString& caption) {
  asked.push_back({message.utf8_string(), caption.utf8_string()});
  if (answers.empty()) {
    ADD_FAILURE() << "unexpected question: " << message;
    return false;
  }
  bool answer = answers.front();
  answers.pop_front();
  return answer;
}

std::optional<wxString> ScriptedPrompts::enter_text(wxWindow*, const wxString& message, const wxString& caption) {
  asked.push_back({message.utf8_string(), caption.utf8_string()});
  if (texts.empty()) {
    ADD_FAILURE() << "unexpected text entry: " << message;
    return std::nullopt;
  }
  auto text = texts.front();
  texts.pop_front();
  // A queued entry without a value stands for the user cancelling, unlike an empty queue, which is
  // a failure.
  if (!text) return std::nullopt;
  return wxString::FromUTF8(*text);
}

std::optional<wxString> ScriptedPrompts::choose_save_file(wxWindow*, const wxString&, const wxString&,
                                                          const wxString&) {
  // The path is not used up: each call gets the same answer until the test changes it, and no path
  // means cancelled.
  if (!save_path) return std::nullopt;
  return wxString::FromUTF8(*save_path);
}

std::optional<wxString> ScriptedPrompts::choose_open_file(wxWindow*, const wxString& message, const wxString& folder,
                                                          const wxString& wildcard) {
  opened.push_back({message.utf8_string(), wildcard.utf8_string()});
  open_folders.push_back(folder.utf8_string());
  if (!open_path) return std::nullopt;
  return wxString::FromUTF8(*open_path);
}

int ScriptedPrompts::run_modal(wxDialog& dialog) {
  ++dialogs_run;
  if (dialogs.empty()) {
    ADD_FAILURE() << "unexpected dialog: " << dialog.GetTitle();
    return wxID_CANCEL;
  }
  // The callback is taken off the queue before it runs, so a dialog opened from inside it gets the
  // next callback. No modal loop is started, so the callback itself has to end the dialog for the
  // return code to mean anything.
  auto drive = std::move(dialogs.front());
  dialogs.pop_front();
  drive(dialog);
  return dialog.GetReturnCode();
}

void ScriptedPrompts::about(wxWindow*, const wxAboutDialogInfo& info) { about_info = info; }

RUZEUnitData unit_data(const std::string& ip, const std::string& mac, const std::string& model,
                       const std::string& box_type) {
  RUZEUnitData d;
  d.ip_address = ip;
  d.mac_address = mac;
  d.model = model;
  d.box_type = box_type;
  return d;
}

void GuiTest::SetUp() {
  if (const char* home = std::getenv("HOME")) old_home_ = home;
  std::string pattern = (fs::temp_directory_path() / "velmora-gui-XXXXXX").string();
  // mkdtemp writes the folder's final name over the X characters in place, so it needs the
  // string's own buffer.
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  home_ = pattern;
  setenv("HOME", home_.c_str(), 1);
}

void GuiTest::TearDown() {
  // The window goes before its folder does. Destroy only schedules the deletion of a top-level
  // window, so the events are pumped to carry it out.
  if (frame_) {
    frame_->Destroy();
    frame_ = nullptr;
    pump();
  }
  std::error_code ec;
  fs::remove_all(home_, ec);
  if (!old_home_.empty()) setenv("HOME", old_home_.c_str(), 1);
}

void GuiTest::save_configuration(const std::vector<RUZEUnitData>& units,
                                 const std::function<void(Preferences&)>& edit) {
  fs::create_directories(program_folder());
  Installation inst = Installation::load(program_folder());
  Preferences prefs = Preferences::defaults(inst);
  prefs.main_list = units;
  // The edit runs last, so it can override any default and even the unit list just set.
  if (edit) edit(prefs);
  ConfigFile file(program_folder() / storage_file_name("Velmora"));
  ASSERT_TRUE(file.write(prefs.to_json()));
}

Preferences GuiTest::saved_configuration() const {
  // Waits for the window's pending work first, so the file read from disk already holds the
  // outcome of the last action.
  settle();
  Installation inst = Installation::load(program_folder());
  ConfigFile file(program_folder() / storage_file_name("Velmora"));
  return file.load(inst);
}

TestFrame& GuiTest::open_window(bool start_workers) {
  gui::FrameOptions options;
  options.app.interfaces = std::make_unique<NoInterfaces>();
  options.prompts = prompts_;
  options.start_workers = start_workers;
  options.browser = browser_;
  options.clock = clock_;
  options.campaign_tuning = campaign_tuning_;
  // wxWidgets deletes the frame after Destroy or Close, so frame_ is a plain pointer that must be
  // set to null whenever the window goes.
  frame_ = new TestFrame(std::move(options));
  frame_->interfaces = interfaces_;
  frame_->Show();
  pump();
  return *frame_;
}

void GuiTest::close_window() {
  // The close finishes on the window thread once the core has closed.
  wxWeakRef<wxWindow> window(frame_);
  frame_->Close(true);
  frame_ = nullptr;
  ASSERT_TRUE(pump_until([&] { return !window; })) << "the window did not go";
  pump();
}

void GuiTest::pump() {
  // Handling one event can queue another, so three rounds let short chains finish within one call.
  for (int i = 0; i < 3; ++i) {
    wxTheApp->ProcessPendingEvents();
    wxTheApp->Yield(true);
    wxTheApp->ProcessIdle();
  }
}

bool GuiTest::pump_until(const std::function<bool()>& condition) {
  return wait_for([&] {
    if (condition()) return true;
    pump();  // the window thread handles its events between the looks
    return false;
  });
}

void GuiTest::select_rows(const std::vector<std::size_t>& rows) {
  std::vector<UnitPtr> units;
  // Rows count in the order shown, after any filter and sorting. A row past the end throws instead
  // of selecting nothing.
  for (std::size_t row : rows) units.push_back(frame_->main_list->shown_objects().at(row));
  frame_->main_list->select_objects(units);
}

std::vector<std::string> GuiTest::column_titles() const {
  std::vector<std::string> titles;
  for (int i = 0; i < frame_->main_list->GetColumnCount(); ++i) {
    wxListItem item;
    // GetColumn fills in only what the mask asks for; without it the title would come back empty.
    item.SetMask(wxLIST_MASK_TEXT);
    frame_->main_list->GetColumn(i, item);
    titles.push_back(item.GetText().utf8_string());
  }
  return titles;
}

std::vector<std::string> GuiTest::column_cells(const std::string& title) const {
  std::vector<std::string> cells;
  auto titles = column_titles();
  auto at = std::find(titles.begin(), titles.end(), title);
  // An unknown title gives no cells rather than a failure of its own, so the caller's comparison
  // has to catch it.
  if (at == titles.end()) return cells;
  long column = at - titles.begin();
  for (long row = 0; row < frame_->main_list->GetItemCount(); ++row)
    cells.push_back(frame_->main_list->GetItemText(row, column).utf8_string());
  return cells;
}

void GuiTest::settle() const {
  // Without a window there is nothing to wait for, which lets the saved file be read after the
  // window has closed.
  if (frame_) {
    EXPECT_TRUE(pump_until([&] { return !frame_->work_pending(); })) << "the window's work did not end";
  }
}

// Empties the queue, so a second call returns only jobs queued since the first. Settling first
// brings in the jobs that pending work was still about to add.
std::vector<JobFields> GuiTest::take_api_jobs() {
  settle();
  std::vector<JobFields> jobs;
  while (auto job = probe(frame_->core()).api_queue().try_take()) jobs.push_back(fields_of(*job));
  return jobs;
}

MenuClick menu_click(const std::string& label) {
  MenuClick click{gui::VelmoraFrame::make_context_menu(), wxCommandEvent(wxEVT_MENU)};
  int id = click.menu->FindItem(wxString::FromUTF8(label));
  EXPECT_NE(id, wxNOT_FOUND) << label;
  wxMenu* owner = nullptr;
  // Looks the item up again by its id to learn which menu holds it, possibly a submenu; that menu
  // is set as the event's source. The caller must keep the returned struct while the event is
  // processed, as the source belongs to its menu.
  click.menu->FindItem(id, &owner);
  click.event.SetId(id);
  click.event.SetEventObject(owner);
  return click;
}

}  // namespace velmora::testing
