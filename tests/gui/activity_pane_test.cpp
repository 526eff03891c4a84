// Every action ends visibly: the activity pane shows the selected unit's
// jobs (what was sent, each status, the end) with Copy and "Save as...";
// a browser that does not start is told without any credential and
// offers the unit's plain address; the scale dialog shows the image's
// size and warns when the scale enlarges it.
#include <fstream>

#include <wx/clipbrd.h>

#include "gui/get_scale_settings.hpp"
#include "gui_fixture.hpp"
#include "support/test_support.hpp"

namespace velmora::testing {
namespace {

std::string clipboard() {
  wxClipboardLocker lock;
  wxTextDataObject data;
  if (!lock || !wxTheClipboard->GetData(data)) return "<none>";
  return data.GetText().utf8_string();
}

// The event goes straight to the frame and is handled before this returns, so any prompt answers
// must be queued before the call.
void choose(gui::Velmora_Frame& frame, const std::string& label) {
  auto click = menu_click(label);
  frame.ProcessWindowEvent(click.event);
}

using ActivityPane = GuiTest;

TEST_F(ActivityPane, ShowsTheSelectedUnitsJobsAndCopiesAndSavesThem) {
  save_configuration({unit_data("192.0.2.1", "aa:01", "N2300 Encoder", "TX"), unit_data("192.0.2.2", "aa:02")});
  TestFrame& frame = open_window();
  select_rows({0});
  UnitPtr unit = frame.main_list->shown_objects().at(0);

  // The same event is sent twice in this test: first to show the pane, at the end to hide it.
  wxCommandEvent toggle(wxEVT_MENU, gui::id_show_activity);
  frame.ProcessWindowEvent(toggle);
  ASSERT_TRUE(frame.activity_pane->IsShown());
  EXPECT_TRUE(frame.GetMenuBar()->IsChecked(gui::id_show_activity));

  // Queued first, because the command asks for its text while choose is still running.
  prompts_->texts.push_back("getStatus");
  choose(frame, "Send API Command");
  // The worker's part, as it reports it.
  frame.core().set_unit_status(unit, "Reply: RUZE 1...", JobOutcome::ok);
  // Lets pending events run, so that the pane is read after the status has reached it.
  pump();
  std::string text = frame.activity_txt->GetValue().utf8_string();
  // The parts are searched one by one, so whatever else the pane prints between them is left open.
  for (const char* part : {"send_command  [ok]", "  sent: getStatus\n", "  status: Reply: RUZE 1...\n"})
    EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
  EXPECT_NE(frame.activity_title_lbl->GetLabel().Find("192.0.2.1"), wxNOT_FOUND);

  wxCommandEvent copy(wxEVT_BUTTON);
  // The handlers are called directly with one button event. Copy is compared with the text read
  // earlier, so it must match what the pane showed.
  frame.on_activity_copy(copy);
  EXPECT_EQ(clipboard(), text);
  // The save dialog's answer must be in place before the handler asks for a path.
  prompts_->save_path = (program_folder() / "activity.txt").string();
  frame.on_activity_save(copy);
  EXPECT_EQ(read_file(program_folder() / "activity.txt"), text);

  // Another unit: its own (empty) story.
  select_rows({1});
  frame.activity().refresh();
  EXPECT_EQ(frame.activity_txt->GetValue(), "No job has run on this unit yet.");
  frame.ProcessWindowEvent(toggle);
  EXPECT_FALSE(frame.activity_pane->IsShown());
}

// Refuses every address but records it, so a test can tell a failed start from one that was never
// tried.
struct NoBrowser : BrowserOpener {
  bool open(const std::string& url) override {
    tried.push_back(url);
    return false;
  }
  std::vector<std::string> tried;
};

TEST_F(ActivityPane, ABrowserThatDoesNotStartIsToldWithoutCredentialsAndOffersThePlainAddress) {
  auto browser = std::make_shared<NoBrowser>();
  // Set before the window opens; the local pointer keeps the record of tried addresses readable
  // afterwards.
  browser_ = browser;
  auto r2600 = unit_data("192.0.2.13", "aa:13", "R2600 Decoder");
  r2600.https = "1";
  auto other = unit_data("192.0.2.14", "aa:14", "N2300 Decoder");
  other.https = "1";
  // A known password is stored so that the prompts can be searched for it below.
  save_configuration({r2600, other}, [](Preferences& p) { p.set_ruze_password("top-secret"); });
  TestFrame& frame = open_window();
  select_rows({0, 1});
  // Answers are used in order, one for each unit whose browser fails.
  prompts_->answers = {true, false};  // Copy address for the first, Close for the second
  choose(frame, "Open in browser");
  EXPECT_EQ(browser->tried.size(), 2u);
  EXPECT_EQ(prompts_->asked,
            (std::vector<Box>{
                {"No web browser could be started for 192.0.2.13: no default browser is set up, or it did not start",
                 "Open in browser"},
                {"No web browser could be started for 192.0.2.14: no default browser is set up, or it did not start",
                 "Open in browser"}}));
  // The second prompt was closed, so the first unit's address must still be there. It is the plain
  // http form without credentials, although https is "1" for this unit.
  EXPECT_EQ(clipboard(), "http://192.0.2.13/");
  for (const auto& box : prompts_->asked) EXPECT_EQ(box.message.find("top-secret"), std::string::npos);
}

TEST_F(ActivityPane, ScaleDialogShowsTheImageSizeAndWarnsWhenTheScaleEnlargesIt) {
  TestFrame& frame = open_window();
  const std::filesystem::path image = program_folder() / "wide.png";
  // The bytes end with the image header and hold no pixel data, so the dialog has to find the size
  // from the header alone.
  const unsigned char png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                               0,    0,   0x07, 0x80, 0, 0, 0x04, 0x38, 8, 6, 0, 0, 0};  // 1920x1080
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // dialog reads it. Binary mode keeps the newline bytes in the signature unchanged on Windows.
  std::ofstream(image, std::ios::binary).write(reinterpret_cast<const char*>(png), sizeof png);
  gui::GetScaleSettings dialog(&frame, image.string());
  EXPECT_EQ(dialog.image_size_lbl->GetLabel(), "Image: 1920 x 1080 pixels");
  EXPECT_FALSE(dialog.scale_warning_lbl->IsShown());  // 1280x720 shrinks it
  dialog.scale_cmb->SetValue("1920x1200");
  wxCommandEvent picked(wxEVT_COMBOBOX);
  // Setting the value from code sends no selection event, so the handler is called by hand.
  dialog.on_scale(picked);
  EXPECT_TRUE(dialog.scale_warning_lbl->IsShown());
  // One larger side is enough for the warning: the width stays at 1920 and only the height grows,
  // from 1080 to 1200.
  EXPECT_EQ(dialog.scale_warning_lbl->GetLabel(),
            "The unit enlarges this image from 1920 x 1080 to 1920x1200: it may look blurred.");

  gui::GetScaleSettings not_image(&frame, (program_folder() / "Velmora.json").string());
  // The label shows the file name without its folder. With no image size there is nothing to
  // compare with the scale, so the warning stays hidden.
  EXPECT_EQ(not_image.image_size_lbl->GetLabel(), "Not an image file: Velmora.json");
  EXPECT_FALSE(not_image.scale_warning_lbl->IsShown());
}

}  // namespace
}  // namespace velmora::testing
