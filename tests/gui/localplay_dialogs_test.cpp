// "Add host/localplay image" in the window: the model check, the file box
// and its filters, the scale dialog, and what is queued.
#include "gui/get_scale_settings.hpp"
#include "gui_fixture.hpp"
#include "support/core_probe.hpp"

namespace velmora::testing {
namespace {

// Sends the menu command to a window with stored units and follows it through the scripted file
// box and scale dialog to the web queue. The window runs without workers, so queued jobs stay
// until web_jobs() takes them, and each call returns only what was queued since the one before.
// The answers in prompts_ must be set before choose(), because the boxes are answered while the
// command is being handled.
class LocalPlayDialogs : public GuiTest {
 protected:
  void open_with(const std::vector<RUZEUnitData>& units) {
    save_configuration(units);
    open_window();
    std::vector<std::size_t> all(units.size());
    // Rows are selected by position, so 0 to n - 1 covers every stored unit.
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
    select_rows(all);
  }
  void choose() {
    // The click owns the menu as well as the event, so both live until the handler has returned.
    auto click = menu_click("Add host/localplay image");
    frame_->ProcessWindowEvent(click.event);
  }
  std::vector<WebJob> web_jobs() {
    std::vector<WebJob> out;
    while (auto job = probe(frame_->core()).web_queue().try_take()) out.push_back(std::move(*job));
    return out;
  }
};

TEST_F(LocalPlayDialogs, NothingSelectedAndMixedModelsAskNothing) {
  open_with({unit_data("192.0.2.1", "aa:01", "V2400 Idaziva", "RX"),
             unit_data("192.0.2.2", "aa:02", "R2400 Ezodizi", "RX")});
  // A path is ready although no file box is expected: if one did open, prompts_->opened would
  // record it.
  prompts_->open_path = "/tmp/logo.png";
  choose();
  EXPECT_EQ(prompts_->shown, (std::vector<Box>{{"All units selected must be of the same model.",
                                                "Multiple Models Selected"}}));
  select_rows({});
  choose();
  // Stops here on a wrong count, since the next line reads the second box.
  ASSERT_EQ(prompts_->shown.size(), 2u);
  EXPECT_EQ(prompts_->shown[1].caption, "Nothing Selected");
  // Covers both attempts: neither the mixed models nor the empty selection got as far as the file
  // box.
  EXPECT_TRUE(prompts_->opened.empty());
  EXPECT_EQ(prompts_->dialogs_run, 0);
  EXPECT_TRUE(web_jobs().empty());
}

TEST_F(LocalPlayDialogs, R2600FilterAndFixedScaleWithoutDialog) {
  open_with({unit_data("192.0.2.1", "aa:01", "R2600 Decoder", "RX"),
             unit_data("192.0.2.2", "aa:02", "R2600 Decoder", "RX")});
  prompts_->open_path = "/images/logo.png";
  choose();
  ASSERT_EQ(prompts_->opened.size(), 1u);
  EXPECT_EQ(prompts_->opened[0], (Box{"Load Image File", "Custom Files (*.png;*.jpg;)|*.png;*jpg;"}));
  EXPECT_EQ(prompts_->open_folders[0], program_folder().string());
  // The scale is fixed for this model. No driver is queued either, so a dialog would fail the
  // test.
  EXPECT_EQ(prompts_->dialogs_run, 0);
  auto jobs = web_jobs();
  // One job for each selected unit, in the order of the rows.
  ASSERT_EQ(jobs.size(), 2u);
  for (const auto& j : jobs) {
    // Checked first because std::get throws when the payload holds another type.
    ASSERT_TRUE(j.is<UpdateR2600LocalplayImage>());
    const LocalPlayImage& image = std::get<UpdateR2600LocalplayImage>(j.payload).image;
    EXPECT_EQ(image.path, "/images/logo.png");
    EXPECT_EQ(image.scale, "1920x1080");
    EXPECT_FALSE(image.keep_aspect);
  }
  EXPECT_EQ(jobs[0].unit->ip_address(), "192.0.2.1");
}

TEST_F(LocalPlayDialogs, ScaleDialogDefaultsSubmitAndCancel) {
  open_with({unit_data("192.0.2.1", "aa:01", "N2400 Decoder", "RX")});
  // Cancelling the file box: nothing more.
  choose();
  // open_path is not set yet, which stands for Cancel in the file box.
  ASSERT_EQ(prompts_->opened.size(), 1u);
  EXPECT_EQ(prompts_->opened[0].caption, "Custom Files (*.png;*.jpg;*.jpeg)|*.png;*jpg;*.jpeg");
  EXPECT_EQ(prompts_->dialogs_run, 0);

  prompts_->open_path = "/images/my logo.jpeg";
  // The path stays set for the rest of the test, while each dialog needs a driver of its own.
  prompts_->dialogs.push_back([this](wxDialog& dialog) {
    auto& d = dynamic_cast<gui::GetScaleSettings&>(dialog);
    EXPECT_EQ(d.GetTitle(), "Add Local/Hostplay image");
    // There is no choice until a scale has been submitted.
    EXPECT_FALSE(d.choice());
    EXPECT_EQ(d.file_name_lbl->GetLabel(), "my logo.jpeg");
    std::vector<std::string> scales;
    for (unsigned i = 0; i < d.scale_cmb->GetCount(); ++i) scales.push_back(d.scale_cmb->GetString(i).utf8_string());
    EXPECT_EQ(scales, (std::vector<std::string>{"720x480", "1024x768", "1280x720", "1280x800", "1400x1050",
                                                "1920x1080", "1920x1200"}));
    EXPECT_EQ(d.scale_cmb->GetValue(), "1280x720");
    EXPECT_FALSE(d.keep_aspect_chk->GetValue());
    EXPECT_GE(d.GetSize().GetWidth(), 300);
    press(d.cancel_btn);
  });
  choose();
  EXPECT_TRUE(web_jobs().empty());

  prompts_->dialogs.push_back([](wxDialog& dialog) {
    auto& d = dynamic_cast<gui::GetScaleSettings&>(dialog);
    d.scale_cmb->SetValue("1400x1050");
    d.keep_aspect_chk->SetValue(true);
    press(d.submit_btn);
  });
  choose();
  auto jobs = web_jobs();
  ASSERT_EQ(jobs.size(), 1u);
  // This model gets the general job type, not the R2600 one, and carries the scale and aspect
  // setting from the dialog.
  ASSERT_TRUE(jobs[0].is<UpdateLocalplayImage>());
  const LocalPlayImage& image = std::get<UpdateLocalplayImage>(jobs[0].payload).image;
  EXPECT_EQ(image.path, "/images/my logo.jpeg");
  EXPECT_EQ(image.scale, "1400x1050");
  EXPECT_TRUE(image.keep_aspect);

  // A scale typed in that no unit can play: told, nothing queued.
  prompts_->dialogs.push_back([](wxDialog& dialog) {
    auto& d = dynamic_cast<gui::GetScaleSettings&>(dialog);
    // The box takes typed text, so a scale outside the list can reach the submit handler.
    d.scale_cmb->SetValue("1366x768");
    press(d.submit_btn);
  });
  choose();
  // The earlier job was already taken by web_jobs(), so an empty queue means this attempt added
  // nothing.
  EXPECT_TRUE(web_jobs().empty());
  ASSERT_EQ(prompts_->shown.size(), 1u);
  EXPECT_NE(prompts_->shown[0].message.find("1366x768"), std::string::npos);
}

}  // namespace
}  // namespace velmora::testing
