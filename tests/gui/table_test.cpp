// The table beyond its columns: sorting by a header, Ctrl+A and Ctrl+C, the
// copy items, the CSV export, and the cell converters.
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

#include <wx/clipbrd.h>

#include "gui/column_table.hpp"
#include "gui/preferences_menu_layout.hpp"
#include "gui_fixture.hpp"

namespace velmora::testing {
namespace {

// Starts every test with three saved units shown as rows 0 to 2. click_header and key build wx
// events by hand and give them to the window, so tests need no pointer or keyboard focus.
class Table : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    auto a = unit_data("192.168.1.2", "aa:01", "N2300 Encoder", "TX");
    a.arrival_time = {2026, 3, 1, 15, 7, 45, 0};
    auto b = unit_data("10.0.0.10", "aa:02", "N2300 Decoder", "RX");
    b.arrival_time = {2026, 3, 1, 9, 0, 0, 0};
    b.name = "Room, \"B\"";
    auto c = unit_data("10.0.0.9", "aa:03", "R2600 Decoder", "RX");
    // The latest clock time on the earliest date: sorting the shown text would put this row last,
    // sorting by time puts it first.
    c.arrival_time = {2026, 2, 28, 23, 59, 59, 0};
    save_configuration({a, b, c});
    open_window();
  }
  void click_header(const std::string& title) {
    auto titles = column_titles();
    wxListEvent event(wxEVT_LIST_COL_CLICK, frame_->main_list->GetId());
    event.SetEventObject(frame_->main_list);
    // A title that isn't shown gives an index one past the last column.
    event.m_col = static_cast<int>(std::find(titles.begin(), titles.end(), title) - titles.begin());
    frame_->main_list->ProcessWindowEvent(event);
  }
  std::string clipboard() {
    wxClipboardLocker lock;
    wxTextDataObject data;
    if (!lock || !wxTheClipboard->GetData(data)) return "<none>";
    return data.GetText().utf8_string();
  }
  void key(int code, bool control) {
    wxKeyEvent event(wxEVT_KEY_DOWN);
    event.m_keyCode = code;
    event.m_controlDown = control;
    frame_->on_key_down(event);
  }
};

TEST_F(Table, HeaderClickSortsAddressesAsNumbersTimesAsTimesAndAgainReverses) {
  // The sort moves this record from row 0 to row 2, so a selection tied to the row number would
  // end up on another unit.
  select_rows({0});  // 192.168.1.2
  click_header("IP");
  EXPECT_EQ(column_cells("IP"), (std::vector<std::string>{"10.0.0.9", "10.0.0.10", "192.168.1.2"}));
  // The selection follows its record.
  ASSERT_EQ(frame_->main_list->selected_objects().size(), 1u);
  EXPECT_EQ(frame_->main_list->selected_objects()[0]->ip_address(), "192.168.1.2");
  click_header("IP");
  EXPECT_EQ(column_cells("IP"), (std::vector<std::string>{"192.168.1.2", "10.0.0.10", "10.0.0.9"}));
  // A new header starts ascending, although IP was left descending: 28 February first, then 1
  // March at 09:00 and 15:07.
  click_header("Time");
  EXPECT_EQ(column_cells("Time"), (std::vector<std::string>{"11:59:59PM", "09:00:00AM", "03:07:45PM"}));
}

TEST_F(Table, CtrlAAndCtrlCCopyTheSelectedRowsAsShown) {
  key('A', true);
  EXPECT_EQ(frame_->main_list->selected_count(), 3u);
  select_rows({0, 2});
  key('C', true);
  std::string text = clipboard();
  std::istringstream lines(text);
  std::string first, second, extra;
  std::getline(lines, first);
  std::getline(lines, second);
  // A newline after the second row would pass here too, since getline finds nothing behind it.
  EXPECT_FALSE(std::getline(lines, extra));
  // Empty cells keep their tabs so that columns stay aligned; the missing name gives the two tabs
  // after the time.
  EXPECT_EQ(first, "03:07:45PM\t\tTX\tN2300 Encoder\taa:01\t192.168.1.2\t\t\t\t\t\t");
  // Twelve characters are the ten of the time and two tabs.
  EXPECT_EQ(second.substr(0, 12), "11:59:59PM\t\t");

  for (auto [item, expected] : {std::pair{"Copy IP", "192.168.1.2\n10.0.0.9"}, std::pair{"Copy MAC", "aa:01\naa:03"}}) {
    auto click = menu_click(item);
    frame_->ProcessWindowEvent(click.event);
    EXPECT_EQ(clipboard(), expected) << item;
  }
}

TEST_F(Table, ExportWritesTheShownColumnsOfTheShownRows) {
  // SetStringSelection sends no event, so the filter handler is called by hand.
  frame_->filter_cmb->SetStringSelection("N2300");
  wxCommandEvent pick(wxEVT_CHOICE);
  frame_->on_filter(pick);
  // Chosen as Name, IP, Model but written as Name, Model, IP: the table's order wins.
  frame_->core().update_prefs([](Preferences& p) { p.cols_selected = {"Name", "IP", "Model"}; });
  frame_->set_selected_columns();
  prompts_->save_path = (program_folder() / "units.csv").string();
  wxCommandEvent export_event(wxEVT_MENU, gui::id_export_csv);
  frame_->ProcessWindowEvent(export_event);

  // Binary mode keeps the "\r\n" line ends as written.
  std::ifstream in(*prompts_->save_path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(),
            "Name,Model,IP\r\n"
            ",N2300 Encoder,192.168.1.2\r\n"
            "\"Room, \"\"B\"\"\",N2300 Decoder,10.0.0.10\r\n");
}

TEST(CellText, TimeAndWebVersion) {
  struct TimeCase {
    LocalDateTime time;
    const char* text;
  };
  for (const auto& c : {TimeCase{{2026, 1, 1, 0, 5, 9, 0}, "12:05:09AM"}, TimeCase{{2026, 1, 1, 12, 0, 0, 0}, "12:00:00PM"},
                        TimeCase{{2026, 1, 1, 15, 7, 45, 0}, "03:07:45PM"}})
    EXPECT_EQ(gui::format_arrival_time(c.time), c.text);

  // The date depends on the time zone: west of UTC, epoch 0 would fall on 12/31/1969.
  setenv("TZ", "UTC", 1);
  tzset();
  struct EpochCase {
    const char* value;
    const char* text;
    bool complains;
  };
  // An empty value is simply no date; text that isn't a whole number also gives an empty cell, but
  // with a message on stderr.
  for (const auto& c : {EpochCase{"", "", false}, EpochCase{"1700000000", "11/14/2023", false},
                        EpochCase{"0", "01/01/1970", false}, EpochCase{"abc", "", true}, EpochCase{"12.5", "", true}}) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(gui::convert_epoch_to_date(c.value), c.text) << c.value;
    std::string out = ::testing::internal::GetCapturedStderr();
    // Searching backwards from position 0 can match only at the start, so this tests a prefix.
    EXPECT_EQ(out.rfind("unable to convert epoch to date: ", 0) == 0, c.complains) << c.value << ": " << out;
  }
}

TEST(PreferencesCheckboxes, NamedAfterTheColumnTitle) {
  for (auto [title, name] : {std::pair{"Netlinx Enable", "netlinx_enable_chk"}, std::pair{"LLDP SYS Desc", "lldp_sys_desc_chk"},
                             std::pair{"Software Version", "software_version_chk"}, std::pair{"IP", "ip_chk"}})
    EXPECT_EQ(gui::checkbox_name(title), name);
}

}  // namespace
}  // namespace velmora::testing
