// The window under a flood of units with distinct MAC addresses (the
// table's limit lowered so the flood is small): the table stops at its
// limit, the user hears of it once per search, in the status bar and a box,
// with how many were dropped, and the rows already there keep updating. The
// merges come from a worker thread, as the list worker makes them.
#include <thread>

#include "gui_fixture.hpp"
#include "support/core_probe.hpp"

namespace velmora {
namespace {
using testing::GuiTest;
using testing::unit_data;

class UnitFloodWindow : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    save_configuration({unit_data("192.0.2.1", "aa:00:00:00:00:01", "N2300 Decoder")});
    open_window();
    probe(frame_->core()).table().set_limit(limit);
  }
  // Announcements of units `first` to `first + count - 1`, merged on a worker.
  void flood(int first, int count) {
    std::thread worker([&] {
      for (int n = first; n < first + count; ++n) {
        char mac[18];
        std::snprintf(mac, sizeof mac, "02:5a:00:00:%02x:%02x", (n >> 8) & 0xff, n & 0xff);
        probe(frame_->core()).table().merge(make_unit(unit_data("10.0.0." + std::to_string(n % 250), mac)), true);
      }
    });
    worker.join();
  }
  std::string search_text() const { return frame_->status_bar->GetStatusText(1).utf8_string(); }

  static constexpr std::size_t limit = 5;
};

TEST_F(UnitFloodWindow, TheUserHearsOncePerSearchHowManyUnitsTheFullTableDropped) {
  const testing::Box full{"The unit table is full (5 units): 26 more units found were not added", "Unit table full"};
  flood(0, 30);
  ASSERT_TRUE(pump_until([&] { return !prompts_->shown.empty(); }));
  EXPECT_EQ(frame_->main_list->objects().size(), limit);
  ASSERT_TRUE(pump_until([&] { return search_text() == full.message; })) << search_text();
  // The box came once, whatever count it caught the flood at.
  ASSERT_EQ(prompts_->shown.size(), 1u);
  EXPECT_EQ(prompts_->shown[0].caption, full.caption);
  EXPECT_EQ(prompts_->shown[0].message.rfind("The unit table is full (5 units): ", 0), 0u) << prompts_->shown[0].message;

  // More of the same flood: the status bar counts on, no second box.
  flood(30, 10);
  ASSERT_TRUE(pump_until([&] { return search_text().find(": 36 more units") != std::string::npos; }))
      << search_text();
  EXPECT_EQ(prompts_->shown.size(), 1u);

  // A row already there keeps taking what its unit announces.
  probe(frame_->core()).table().merge(make_unit(unit_data("192.0.2.99", "AA:00:00:00:00:01")), true);
  EXPECT_TRUE(pump_until([&] { return frame_->core().units().front()->ip_address() == "192.0.2.99"; }));

  // A new search hears of its own drops once more, counted from its start.
  frame_->searches().started("Broadcast search");
  flood(40, 3);
  ASSERT_TRUE(pump_until([&] { return prompts_->shown.size() == 2; }));
  EXPECT_EQ(prompts_->shown[1].message, "The unit table is full (5 units): 3 more units found were not added");
  EXPECT_TRUE(pump_until([&] {
    return search_text().find("; The unit table is full (5 units): 3 more units found were not added") !=
           std::string::npos;
  })) << search_text();
  EXPECT_EQ(frame_->main_list->objects().size(), limit);
}

}  // namespace
}  // namespace velmora
