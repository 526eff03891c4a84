// The command-port actions on the selected units: which units qualify, the
// jobs they queue, the refusals, and the boxes and dialogs that end a walk.
#include <set>

#include "gui/aes67_config.hpp"
#include "gui/unit_action_menu.hpp"
#include "gui_fixture.hpp"

namespace velmora::testing {
namespace {

// The parts of a queued job that the tests compare, with the unit reduced to its address.
// Comparing vectors of these checks the order of the jobs as well as their content.
struct Queued {
  std::string name;
  std::string ip;
  std::string text;
  bool enable;
  bool operator==(const Queued&) const = default;
};

// GoogleTest prints a mismatch through this operator; without it a failure would show raw bytes.
std::ostream& operator<<(std::ostream& out, const Queued& q) {
  return out << q.name << "(" << q.ip << "," << q.text << "," << q.enable << ")";
}

// Opens the window on the given units with all rows selected, then runs menu items on that
// selection. queued takes the waiting jobs out as comparable records, so a test that loops over
// items sees just the jobs of the latest choice.
class UnitActions : public GuiTest {
 protected:
  void open_with(const std::vector<RUZEUnitData>& units) {
    save_configuration(units);
    open_window();
    // select_rows wants row indexes: two units give {0, 1}.
    std::vector<std::size_t> all(units.size());
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
    select_rows(all);
  }
  void choose(const std::string& label) {
    auto click = menu_click(label);
    frame_->ProcessWindowEvent(click.event);
  }
  std::vector<Queued> queued() {
    std::vector<Queued> out;
    for (const auto& job : take_api_jobs()) out.push_back({job.name, job.unit->ip_address(), job.text, job.enable});
    return out;
  }
  // at() throws for a row that isn't shown, so a wrong index fails the test instead of reading
  // past the end.
  std::string status_of(std::size_t row) { return frame_->main_list->shown_objects().at(row)->status(); }
};

// The walk queues as it goes: the two units before the unknown one keep their jobs, while the
// decoder after it gets none, although its type is known.
TEST_F(UnitActions, HdcpActionsQueuePerTypeAndStopAtAnUnknownType) {
  struct Case {
    const char* item;
    std::vector<Queued> jobs;
  };
  // For "auto" the encoder is sent "on" and the decoder "auto", and a get_status follows for both.
  // The plain on and off items queue no status request.
  const Case cases[] = {
      {"HDCP auto", {{"tx_hdcp", "192.0.2.1", "on", false}, {"get_status", "192.0.2.1", "", false},
                     {"rx_hdcp", "192.0.2.2", "auto", false}, {"get_status", "192.0.2.2", "", false}}},
      {"HDCP on", {{"tx_hdcp", "192.0.2.1", "on", false}, {"rx_hdcp", "192.0.2.2", "on", false}}},
      {"Disable HDCP", {{"tx_hdcp", "192.0.2.1", "off", false}, {"rx_hdcp", "192.0.2.2", "off", false}}},
  };
  // The third unit has neither model nor type, which is what stops the walk.
  open_with({unit_data("192.0.2.1", "aa:01", "N2300 Encoder", "TX"), unit_data("192.0.2.2", "aa:02", "N2300 Decoder", "RX"),
             unit_data("192.0.2.3", "aa:03"), unit_data("192.0.2.4", "aa:04", "N2300 Decoder", "RX")});
  for (const auto& c : cases) {
    // Boxes pile up across items; without this the second item would find two.
    prompts_->shown.clear();
    choose(c.item);
    EXPECT_EQ(queued(), c.jobs) << c.item;
    EXPECT_EQ(prompts_->shown, (std::vector<Box>{{"Unable to determine unit type",
                                                  "Unable to determine unit type, please get status first."}}));
  }
}

// Unlike an unknown type under HDCP, a refusal here doesn't end the walk: it is written to the
// unit's status and the next unit is tried. "Enable Interleave" skips the second unit and still
// queues a job for the third.
TEST_F(UnitActions, TxAndInterleaveControlRefuseUnitsThatCannot) {
  struct Case {
    const char* item;
    std::vector<Queued> jobs;
    std::vector<std::string> statuses;
  };
  // The third unit has no model or type. TX control refuses it with the same words as a decoder,
  // while interleave control accepts it.
  const Case cases[] = {
      {"Enable TX", {{"tx_control", "192.0.2.1", "", true}}, {"", "No TX on Decoders", "No TX on Decoders"}},
      {"Disable TX", {{"tx_control", "192.0.2.1", "", false}}, {"", "No TX on Decoders", "No TX on Decoders"}},
      {"Enable Interleave",
       {{"interleave_control", "192.0.2.1", "", true}, {"interleave_control", "192.0.2.3", "", true}},
       {"", "No interleave control", ""}},
      {"Disable Interleave",
       {{"interleave_control", "192.0.2.1", "", false}, {"interleave_control", "192.0.2.3", "", false}},
       {"", "No interleave control", ""}},
  };
  open_with({unit_data("192.0.2.1", "aa:01", "R2400 Ezodizi", "TX"), unit_data("192.0.2.2", "aa:02", "R2600 Decoder", "RX"),
             unit_data("192.0.2.3", "aa:03")});
  for (const auto& c : cases) {
    // Wipes the refusals of the previous item, which could otherwise satisfy the check for this
    // one.
    for (const auto& unit : frame_->main_list->shown_objects()) unit->set_status("");
    choose(c.item);
    EXPECT_EQ(queued(), c.jobs) << c.item;
    EXPECT_EQ((std::vector<std::string>{status_of(0), status_of(1), status_of(2)}), c.statuses) << c.item;
  }
}

TEST_F(UnitActions, GetStatusAndTypedCommandsGoToEverySelectedUnit) {
  open_with({unit_data("192.0.2.1", "aa:01"), unit_data("192.0.2.2", "aa:02")});
  choose("Get Status");
  // These units have no type yet and still get their jobs, as a status request is how a type
  // becomes known.
  EXPECT_EQ(queued(), (std::vector<Queued>{{"get_status", "192.0.2.1", "", false}, {"get_status", "192.0.2.2", "", false}}));

  // One answer is used per prompt: the first stands for a cancelled prompt and must queue nothing,
  // the second goes to both units.
  prompts_->texts = {std::nullopt, std::string("setSettings:osd:on")};
  choose("Send API Command");
  EXPECT_TRUE(queued().empty());
  choose("Send API Command");
  EXPECT_EQ(queued(), (std::vector<Queued>{{"send_command", "192.0.2.1", "setSettings:osd:on", false},
                                           {"send_command", "192.0.2.2", "setSettings:osd:on", false}}));
  EXPECT_EQ(prompts_->asked.back(),
            (Box{"Please enter the API command you would like sent", "Send an API command"}));
}

// Each action item the window binds stands in the right-click menu, once.
TEST(UnitActionMenu, EveryItemIsInTheMenuOnce) {
  auto menu = gui::VelmoraFrame::make_context_menu();
  std::set<int> ids;
  for (const auto& item : gui::unit_action_items()) {
    // insert reports false for an id already in the set, so two items sharing an id fail here.
    EXPECT_TRUE(ids.insert(item.id).second) << item.id;
    EXPECT_NE(menu->FindItem(item.id), nullptr) << item.id;
  }
}

TEST(Aes67Fields, UnitAddressUnlessEmptyOrUnsetThenTheLastOne) {
  struct Case {
    const char* unit;
    const char* last;
    std::pair<std::string, std::string> fields;
  };
  // A value without exactly one colon gives two empty fields and doesn't fall back: "a:b:c" stays
  // empty although a last address exists. A bare trailing colon keeps the address and leaves the
  // port empty.
  const Case cases[] = {
      {"239.1.2.3:5004", "239.9.9.9:6000", {"239.1.2.3", "5004"}},
      {"0.0.0.0:5004", "239.9.9.9:6000", {"239.9.9.9", "6000"}},
      {"", "239.9.9.9:6000", {"239.9.9.9", "6000"}},
      {"0.0.0.0:5004", "", {"", ""}},
      {"239.1.2.3", "", {"", ""}},
      {"a:b:c", "239.9.9.9:6000", {"", ""}},
      {"239.1.2.3:", "", {"239.1.2.3", ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(gui::aes67_fields(c.unit, c.last), c.fields) << c.unit << " / " << c.last;
}

// Throws for another dialog type, so a script handed the wrong dialog stops there instead of using
// a null pointer.
gui::AES67Config& as_aes67(wxDialog& dialog) {
  auto* d = dynamic_cast<gui::AES67Config*>(&dialog);
  if (!d) throw std::runtime_error("not the AES67 dialog");
  return *d;
}

// Three units, two dialogs: the first is confirmed, the second aborted, and the third must never
// open one.
TEST_F(UnitActions, Aes67DialogPerUnitOkRemembersAndAbortEndsTheWalk) {
  auto encoder = unit_data("192.0.2.1", "aa:01", "N2300 Encoder", "TX");
  encoder.aes67 = "1";
  encoder.aes67address = "0.0.0.0:5004";
  encoder.name = "Lobby";
  auto decoder = unit_data("192.0.2.2", "aa:02", "N2300 Decoder", "RX");
  decoder.aes67 = "0";
  decoder.aes67address = "0.0.0.0:5004";
  auto later = decoder;
  later.ip_address = "192.0.2.3";
  later.mac_address = "aa:03";
  open_with({encoder, decoder, later});

  // Scripts are used in the order pushed, one per dialog, and have to be in place before choose,
  // because the dialogs run inside that call.
  prompts_->dialogs.push_back([](wxDialog& dialog) {
    auto& d = as_aes67(dialog);
    EXPECT_EQ(d.GetTitle(), "AES67 Configuration Lobby");
    EXPECT_TRUE(d.enable_chk->GetValue());
    EXPECT_FALSE(d.channels_cmb->IsShown());  // encoders have no channel choice
    EXPECT_EQ(d.aes67_address_txt->GetValue(), "");
    d.aes67_address_txt->SetValue("239.1.2.3");
    d.aes67_port_txt->SetValue("5004");
    wxCommandEvent ok(wxEVT_BUTTON);
    d.on_ok(ok);
  });
  prompts_->dialogs.push_back([](wxDialog& dialog) {
    auto& d = as_aes67(dialog);
    // Without a name the title shows the MAC address.
    EXPECT_EQ(d.GetTitle(), "AES67 Configuration aa:02");
    EXPECT_FALSE(d.enable_chk->GetValue());
    EXPECT_TRUE(d.channels_cmb->IsShown());
    // The address confirmed a moment ago.
    EXPECT_EQ(d.aes67_address_txt->GetValue(), "239.1.2.3");
    EXPECT_EQ(d.aes67_port_txt->GetValue(), "5004");
    wxCommandEvent abort(wxEVT_BUTTON);
    d.on_abort(abort);
  });
  choose("AES 67");

  EXPECT_EQ(prompts_->dialogs_run, 2);
  auto jobs = take_api_jobs();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].name, "aes67_control");
  EXPECT_EQ(jobs[0].unit->ip_address(), "192.0.2.1");
  EXPECT_TRUE(jobs[0].aes67.enable);
  EXPECT_EQ(jobs[0].aes67.address, "239.1.2.3");
  EXPECT_EQ(jobs[0].aes67.port, "5004");
  // The channel choice was hidden for the encoder, yet the job still carries a value for it.
  EXPECT_EQ(jobs[0].aes67.channels, "2");
  // Address and port are stored joined by a colon, and the abort in the second dialog doesn't undo
  // what the first one confirmed.
  EXPECT_EQ(saved_configuration().last_aes_67_address, "239.1.2.3:5004");
}

TEST_F(UnitActions, Aes67DialogRefusesValuesThatAreNotAnAddressAndAPort) {
  auto decoder = unit_data("192.0.2.2", "aa:02", "N2300 Decoder", "RX");
  decoder.aes67 = "1";
  decoder.aes67address = "239.5.5.5:5004";
  open_with({decoder});
  struct Case {
    const char *address, *port;
  };
  // One bad field per pair: a port with a carriage return and more text behind it, ports above
  // 65535, below zero and not numeric, then an address part above 255 and an address of only three
  // parts.
  const Case cases[] = {{"239.1.1.1", "5004\rfactoryReset:1"}, {"239.1.1.1", "70000"}, {"239.1.1.1", "-1"},
                        {"239.1.1.1", "abc"}, {"999.1.1.1", "5004"}, {"239.1.1", "5004"}};
  // Captures by reference, which holds because choose runs the script while this scope, with its
  // cases, is still alive.
  prompts_->dialogs.push_back([&](wxDialog& dialog) {
    auto& d = as_aes67(dialog);
    d.enable_chk->SetValue(true);
    for (const auto& c : cases) {
      // Leaves only the box of this attempt for the count below.
      prompts_->shown.clear();
      d.aes67_address_txt->SetValue(c.address);
      d.aes67_port_txt->SetValue(c.port);
      wxCommandEvent ok(wxEVT_BUTTON);
      d.on_ok(ok);
      EXPECT_EQ(d.GetReturnCode(), 0) << c.address << " " << c.port;  // stays open
      // ASSERT returns from the lambda alone: on failure the remaining pairs and the cancel are
      // skipped, and the test goes on after choose.
      ASSERT_EQ(prompts_->shown.size(), 1u) << c.address << " " << c.port;
      EXPECT_EQ(prompts_->shown[0].caption, "Invalid AES67 setting");
    }
    wxCommandEvent cancel(wxEVT_BUTTON);
    d.on_cancel(cancel);
  });
  choose("AES 67");
  EXPECT_TRUE(take_api_jobs().empty());
  // A refused value must not be remembered either, so the saved address is still the default.
  EXPECT_EQ(saved_configuration().last_aes_67_address, Preferences{}.last_aes_67_address);
}

TEST_F(UnitActions, Aes67StopsAtAUnitWithoutAes67) {
  auto first = unit_data("192.0.2.1", "aa:01", "N2300 Decoder", "RX");
  first.aes67 = "1";
  first.aes67address = "239.5.5.5:5004";
  open_with({first, unit_data("192.0.2.2", "aa:02", "N2300 Decoder", "RX"), first});
  prompts_->dialogs.push_back([](wxDialog& dialog) {
    auto& d = as_aes67(dialog);
    EXPECT_EQ(d.aes67_address_txt->GetValue(), "239.5.5.5");
    // Cancel moves on to the next unit, which has no AES67 value and ends the walk with the box
    // checked below.
    wxCommandEvent cancel(wxEVT_BUTTON);
    d.on_cancel(cancel);
  });
  choose("AES 67");
  EXPECT_EQ(prompts_->dialogs_run, 1);
  EXPECT_EQ(prompts_->shown, (std::vector<Box>{{"This unit is not reporting AES67 support. Please run get status first.",
                                                "Unable to determine AES67, please get status first."}}));
  EXPECT_TRUE(take_api_jobs().empty());
}

}  // namespace
}  // namespace velmora::testing
