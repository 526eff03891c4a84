// "Send Firmware": the no-version box, one release question per model key in
// selection order, the address question only for networks no local address
// shares, and Cancel or an error anywhere queuing nothing.
#include <fstream>

#include <wx/stockitem.h>

#include "gui/get_command_ip_interface.hpp"
#include "gui/get_firmware_selection.hpp"
#include "gui_fixture.hpp"
#include "support/core_probe.hpp"

namespace velmora::testing {
namespace {
namespace fs = std::filesystem;

// Runs the Send Firmware action from menu click to firmware queue, with its questions answered by
// a script. open_with_units writes releases and saved units to disk, opens the window and selects
// all four rows. The answer methods append closures to prompts_->dialogs, which are used up in
// order as questions come, so they must be called before send() and in the order the action asks.
// Afterwards prompts_ tells which questions and boxes came up, while the campaign, the core's
// queue and the unit statuses tell what was started.
class SendFirmware : public GuiTest {
 public:  // the case tables below script these
  // Four units in three networks and three model keys, all selected; the
  // workstation shares 192.168.10.0/24 only.
  TestFrame& open_with_units(const std::function<void(std::vector<RUZEUnitData>&)>& edit = {}) {
    // The first and third serials share the key N2312, the part before the dash, so four units
    // lead to three release questions.
    std::vector<RUZEUnitData> units{
        unit("192.168.10.20", "N2312-0001"),  // shares the local network
        unit("198.51.100.7", "N2412-0002"),
        unit("192.168.10.21", "N2312-0003"),
        unit("203.0.113.9", "N1112-0004"),
    };
    // Edits must come before the save, because the window takes its units from the saved
    // configuration.
    if (edit) edit(units);
    fs::path folder = program_folder() / "fw";
    write_release(folder, "n23_old", "N23", "1.5");
    // INCLUDE is matched as the start of a key: N2312 begins with both N23 and N231, so this
    // release from a subfolder is offered beside n23_old.
    write_release(folder / "sub", "n23_new", "N231", "2.0");
    write_release(folder, "n24", "N24", "2.0");
    write_release(folder, "n11", "N11", "2.0");
    save_configuration(units, [&](Preferences& p) { p.firmware_directory = folder.string(); });
    TestFrame& frame = open_window();
    InterfaceConfig local;
    local.ip_addresses = {"192.168.10.5", "fe80::5"};
    local.subnet_addresses = {"255.255.255.0", "64"};
    InterfaceConfig other;
    other.ip_addresses = {"10.0.0.1"};
    other.subnet_addresses = {"255.0.0.0"};
    frame.interfaces = {local, other};
    select_rows({0, 1, 2, 3});
    return frame;
  }

  static RUZEUnitData unit(const std::string& ip, const std::string& serial) {
    // Serial N2312-0001 gives the MAC aa:0001. A serial shorter than six characters would make
    // substr throw.
    RUZEUnitData d = unit_data(ip, "aa:" + serial.substr(6));
    d.netmask_address = "255.255.255.0";
    d.serial_number = serial;
    // An empty version makes the action refuse before its first question, so each unit needs some
    // value here.
    d.software_version = "1.0";
    return d;
  }

  static void write_release(const fs::path& folder, const std::string& name, const std::string& include,
                            const std::string& swver) {
    fs::create_directories(folder);
    // Opening truncates, so a test that calls open_with_units in a loop rewrites the same files.
    // Each temporary stream closes at the end of its statement, leaving the file complete before
    // the window opens.
    std::ofstream(folder / (name + ".ver")) << "SWVER:" << swver << "\nINCLUDE:" << include << "\n";
    std::ofstream(folder / (name + ".bin")) << "SWVER=" << swver << "\n";
  }

  void send() {
    auto click = menu_click("Send Firmware");
    frame_->ProcessWindowEvent(click.event);
    settle();
  }

  // Answers a release question: checks the model key and the names offered,
  // then picks one (or cancels with nothing).
  void answer_release(const std::string& key, std::vector<std::string> offered, std::optional<std::string> pick) {
    // Captures by copy, since the closure runs during send(), when the arguments of this call are
    // gone.
    prompts_->dialogs.push_back([=](wxDialog& dialog) {
      auto* d = dynamic_cast<gui::GetFirmwareSelection*>(&dialog);
      ASSERT_NE(d, nullptr) << "expected the release question for " << key;
      EXPECT_EQ(d->model_txt->GetValue().utf8_string(), key);
      std::vector<std::string> names;
      for (unsigned i = 0; i < d->firmware_files_cmb->GetCount(); ++i)
        names.push_back(d->firmware_files_cmb->GetString(i).utf8_string());
      EXPECT_EQ(names, offered) << key;
      if (pick) d->firmware_files_cmb->SetStringSelection(wxString::FromUTF8(*pick));
      gui::end_dialog(*d, pick ? wxID_OK : wxID_CANCEL);
    });
  }

  void answer_address(const std::string& network, std::optional<std::string> pick) {
    prompts_->dialogs.push_back([=](wxDialog& dialog) {
      auto* d = dynamic_cast<gui::GetCommandIPInterface*>(&dialog);
      ASSERT_NE(d, nullptr) << "expected the address question for " << network;
      EXPECT_EQ(d->GetTitle(), "Select IP for units to get firmware from");
      EXPECT_EQ(d->message_txt->GetLabel().utf8_string(),
                "Which address should devices in " + network + " use to connect?");
      // Two interfaces with three addresses give two choices: the IPv6 address fe80::5 is left
      // out.
      EXPECT_EQ(d->interface_cmb->GetCount(), 2u);
      EXPECT_EQ(d->interface_cmb->GetString(0), "192.168.10.5");
      EXPECT_EQ(d->interface_cmb->GetString(1), "10.0.0.1");
      EXPECT_EQ(d->interface_cmb->GetSelection(), 0);
      if (pick) d->interface_cmb->SetStringSelection(wxString::FromUTF8(*pick));
      gui::end_dialog(*d, pick ? wxID_OK : wxID_CANCEL);
    });
  }

  void expect_nothing_queued() {
    EXPECT_EQ(frame_->campaigns().campaign(), nullptr);
    EXPECT_TRUE(frame_->core().upgrades().units_upgrading().empty());
    // Taking from the queue removes a job, so this check belongs after any other look at the
    // queue.
    EXPECT_FALSE(probe(frame_->core()).firmware_queue().try_take());
    for (const auto& u : probe(frame_->core()).table().units()) EXPECT_EQ(u->status(), "") << u->ip_address();
  }
};

TEST_F(SendFirmware, OneReleasePerModelKeyAndAnAddressOnlyForUnsharedNetworks) {
  TestFrame& frame = open_with_units();
  // Picks the second name offered, so the result shows that the answer was used and not just the
  // first entry.
  answer_release("N2312", {"n23_new", "n23_old"}, "n23_old");
  answer_release("N2412", {"n24"}, "n24");
  answer_release("N1112", {"n11"}, "n11");
  answer_address("198.51.100.0/24", "10.0.0.1");
  answer_address("203.0.113.0/24", "192.168.10.5");
  send();
  // An empty script means each expected question was really asked; an empty shown list means no
  // message box appeared.
  EXPECT_TRUE(prompts_->dialogs.empty());
  EXPECT_TRUE(prompts_->shown.empty());

  // One campaign of the four, each with its release and address.
  ASSERT_NE(frame.campaigns().campaign(), nullptr);
  std::vector<std::string> started;
  for (const auto& u : frame.campaigns().campaign()->rows()) started.push_back(u.ip + " " + u.release + " " + u.listen_address);
  EXPECT_EQ(started, (std::vector<std::string>{"192.168.10.20 n23_old 192.168.10.5", "192.168.10.21 n23_old 192.168.10.5",
                                               "198.51.100.7 n24 10.0.0.1", "203.0.113.9 n11 192.168.10.5"}));
  // The campaign had the core queue them in that order, each with its image and address.
  ASSERT_TRUE(pump_until([&] { return frame.core().upgrades().units_upgrading().size() == 4; }));
  std::vector<std::string> queued;
  // Drains the queue in order. The wait for four upgrading units comes first, or the loop could
  // find the queue empty too early.
  while (auto job = probe(frame.core()).firmware_queue().try_take())
    queued.push_back(job->unit->ip_address() + " " + job->image_path.filename().string() + " " + job->listen_address);
  EXPECT_EQ(queued, (std::vector<std::string>{"192.168.10.20 n23_old.bin 192.168.10.5",
                                              "192.168.10.21 n23_old.bin 192.168.10.5", "198.51.100.7 n24.bin 10.0.0.1",
                                              "203.0.113.9 n11.bin 192.168.10.5"}));
  // The jobs were taken out but not run, so the units still show the queued text.
  for (const auto& u : frame.campaigns().campaign()->rows()) EXPECT_EQ(u.unit->status(), "Unit queued for update");
}

// The later cases cancel after earlier answers were accepted, which shows that nothing is started
// until the last question is answered.
TEST_F(SendFirmware, CancelAnywhereQueuesNothing) {
  struct Case {
    const char* where;
    std::function<void(SendFirmware&)> script;
  } cases[] = {
      {"first release question", [](SendFirmware& t) { t.answer_release("N2312", {"n23_new", "n23_old"}, {}); }},
      {"last release question",
       [](SendFirmware& t) {
         t.answer_release("N2312", {"n23_new", "n23_old"}, "n23_new");
         t.answer_release("N2412", {"n24"}, "n24");
         t.answer_release("N1112", {"n11"}, {});
       }},
      {"second address question",
       [](SendFirmware& t) {
         t.answer_release("N2312", {"n23_new", "n23_old"}, "n23_new");
         t.answer_release("N2412", {"n24"}, "n24");
         t.answer_release("N1112", {"n11"}, "n11");
         t.answer_address("198.51.100.0/24", "10.0.0.1");
         t.answer_address("203.0.113.0/24", {});
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    open_with_units();
    c.script(*this);
    send();
    EXPECT_TRUE(prompts_->dialogs.empty());
    EXPECT_TRUE(prompts_->shown.empty());
    expect_nothing_queued();
    // wxWidgets defers deleting a top-level window, so pump() lets it go before the next case
    // opens its own. Clearing frame_ keeps the fixture from using the old one.
    frame_->Destroy();
    frame_ = nullptr;
    pump();
  }
}

TEST_F(SendFirmware, RefusalsBeforeAnyQuestion) {
  struct Case {
    const char* what;
    std::function<void(std::vector<RUZEUnitData>&)> edit;
    std::vector<Box> boxes;
    int dialogs;  // release questions answered before the refusal
  } cases[] = {
      {"a unit without version", [](auto& u) { u[2].software_version.clear(); },
       {{"Please get status on all units prior to updating firmware.",
         "Unable to determine current firmware version"}},
       0},
      // No release fits the second key: the action ends without a word.
      {"no fitting release", [](auto& u) { u[1].serial_number = "N9912-0002"; }, {}, 1},
      {"a unit whose network cannot be formed", [](auto& u) { u[3].netmask_address.clear(); },
       {{"An error occurred during firmware update: cannot form the network of unit 203.0.113.9 from its netmask \"\"",
         "Firmware Update Error"}},
       3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    open_with_units(c.edit);
    // Drops boxes recorded before the click, so that the comparison below covers this action
    // alone.
    prompts_->shown.clear();
    for (int i = 0; i < c.dialogs; ++i)
      prompts_->dialogs.push_back([](wxDialog& d) { gui::end_dialog(d, wxID_OK); });
    send();
    EXPECT_EQ(prompts_->dialogs_run, c.dialogs);
    EXPECT_EQ(prompts_->shown, c.boxes);
    expect_nothing_queued();
    frame_->Destroy();
    frame_ = nullptr;
    pump();
    // The counter outlives the window. Without the reset the third case would read 1 + 3 = 4
    // instead of 3.
    prompts_->dialogs_run = 0;
  }
}

}  // namespace
}  // namespace velmora::testing
