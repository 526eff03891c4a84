// The firmware selection dialog: names in reverse order with the first
// selected, shown even for one name, never for none; OK gives the choice,
// Cancel nothing.
#include <wx/stockitem.h>

#include "gui/get_firmware_selection.hpp"
#include "gui_fixture.hpp"

namespace velmora::testing {
namespace {

class FirmwareSelection : public GuiTest {};

// Reads the names in the order the dialog shows them, so comparing the result checks the sorting
// as well as the content.
std::vector<std::string> choices(const gui::Firmware& d) {
  std::vector<std::string> names;
  for (unsigned i = 0; i < d.firmware_files_cmb->GetCount(); ++i)
    names.push_back(d.firmware_files_cmb->GetString(i).utf8_string());
  return names;
}

// Each callback is queued before the call that opens its dialog, and the scripted prompts run it
// in place of a modal loop. Index 1 of the reversed list third, second, first is "second", the
// value the call must return.
TEST_F(FirmwareSelection, ReverseOrderOkAndCancel) {
  auto& frame = open_window();
  prompts_->dialogs.push_back([](wxDialog& dialog) {
    auto& d = dynamic_cast<gui::GetFirmwareSelection&>(dialog);
    EXPECT_EQ(d.GetTitle(), "Firmware Selection");
    EXPECT_EQ(d.model_txt->GetValue(), "N2300");
    EXPECT_FALSE(d.model_txt->IsEnabled());
    EXPECT_GE(d.GetSize().GetWidth(), 300);
    EXPECT_EQ(choices(d), (std::vector<std::string>{"third", "second", "first"}));
    EXPECT_EQ(d.firmware_files_cmb->GetSelection(), 0);
    d.firmware_files_cmb->SetSelection(1);
    press(d.ok_btn);
  });
  EXPECT_EQ(frame.select_firmware("N2300", {"first", "second", "third"}), std::optional<std::string>("second"));

  prompts_->dialogs.push_back([](wxDialog& dialog) {
    auto& d = dynamic_cast<gui::GetFirmwareSelection&>(dialog);
    EXPECT_EQ(choices(d), std::vector<std::string>{"only"});
    press(d.cancel_btn);
  });
  EXPECT_EQ(frame.select_firmware("N1000", {"only"}), std::nullopt);

  // No callback is queued for this call, so a dialog opened for an empty list would fail the test
  // at once. The count of 2 confirms that only the two earlier calls opened one.
  EXPECT_EQ(frame.select_firmware("N1000", {}), std::nullopt);
  EXPECT_EQ(prompts_->dialogs_run, 2);
}

}  // namespace
}  // namespace velmora::testing
