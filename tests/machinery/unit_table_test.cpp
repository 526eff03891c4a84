// The merge of discovered units into the unit table (the list-update
// worker's "add_obj") and the redraw of rows ("refresh_obj").
#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <thread>
#include <string>
#include <vector>

#include "machinery/unit_table.hpp"

namespace velmora {
namespace {

// What the window would be told, in order.
class RecordingView : public TableView {
 public:
  void on_added(const std::vector<UnitPtr>& units) override { record("added", units); }
  void on_removed(const std::vector<UnitPtr>& units) override { record("removed", units); }
  void on_refreshed(const UnitPtr& unit) override { record("refreshed", {unit}); }
  std::vector<std::pair<std::string, std::vector<UnitPtr>>> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
  }

 private:
  void record(const char* what, const std::vector<UnitPtr>& units) {
    std::lock_guard lock(mutex_);
    events_.emplace_back(what, units);
  }
  std::mutex mutex_;
  std::vector<std::pair<std::string, std::vector<UnitPtr>>> events_;
};

UnitPtr unit(const std::string& mac, const std::string& ip, const std::string& name = "") {
  RUZEUnitData d;
  d.mac_address = mac;
  d.ip_address = ip;
  d.name = name;
  return make_unit(std::move(d));
}

// A unit as a probe reply gives it: the status map holds the reply.
UnitPtr probed(const std::string& mac, const std::string& ip, const std::string& name) {
  RUZEUnitData d;
  d.mac_address = mac;
  d.ip_address = ip;
  d.get_status.set("RUZE_TXGEN2", "N2612345");
  d.get_status.set("NAME", name);
  d.get_status.set("MAC", mac);
  d.get_status.set("IP", ip);
  return make_unit(std::move(d));
}

class UnitTableTest : public ::testing::Test {
 protected:
  void SetUp() override { table_.set_view(view_); }
  UnitTable table_;
  std::shared_ptr<RecordingView> view_ = std::make_shared<RecordingView>();
};

TEST_F(UnitTableTest, WhichUnitsAreTheSame) {
  struct Case {
    const char* what;
    const char *row_mac, *row_ip, *new_mac, *new_ip;
    bool same;
  };
  const Case cases[] = {
      {"same MAC", "02:00:0A:80:11:22", "10.0.0.5", "02:00:0A:80:11:22", "10.0.0.9", true},
      {"MAC differs only in case", "02:00:0A:80:11:22", "10.0.0.5", "02:00:0a:80:11:22", "10.0.0.5", true},
      {"no MACs, same IP", "", "10.0.0.5", "", "10.0.0.5", true},
      {"no MACs, other IP", "", "10.0.0.5", "", "10.0.0.6", false},
      {"MAC row, MAC-less unit at its IP", "02:00:0A:80:11:22", "10.0.0.5", "", "10.0.0.5", false},
      {"MAC-less row, MAC unit at its IP", "", "10.0.0.5", "02:00:0a:80:11:22", "10.0.0.5", false},
      {"other MAC at the same IP", "02:00:0A:80:11:22", "10.0.0.5", "02:00:0A:80:11:23", "10.0.0.5", false},
  };
  for (const Case& c : cases) {
    UnitTable table;
    UnitPtr row = unit(c.row_mac, c.row_ip);
    table.add(row);
    UnitPtr kept = table.merge(unit(c.new_mac, c.new_ip), false);
    EXPECT_EQ(table.size(), c.same ? 1u : 2u) << c.what;
    EXPECT_EQ(kept == row, c.same) << c.what;
    EXPECT_EQ(same_unit(row->snapshot(), unit(c.new_mac, c.new_ip)->snapshot()), c.same) << c.what;
  }
}

TEST_F(UnitTableTest, ProbeReplyRefreshesTheKeptRowInPlace) {
  UnitPtr row = probed("02:00:0A:80:11:22", "10.0.0.5", "Old name");
  row->write([](RUZEUnitData& d) {
    d.get_status_populate();
    d.status = "Success";
    d.netlinx_ip = "10.9.9.9";
  });
  table_.add(row);
  view_->clear();

  UnitPtr found = probed("02:00:0a:80:11:22", "10.0.0.7", "New name");
  found->write([](RUZEUnitData& d) { d.arrival_time = LocalDateTime{2030, 1, 1, 0, 0, 0, 1}; });
  UnitPtr kept = table_.merge(found, false);

  EXPECT_EQ(kept, row);  // the same record object: the table is not rebuilt
  ASSERT_EQ(table_.units(), std::vector<UnitPtr>{row});
  RUZEUnitData d = row->snapshot();
  EXPECT_EQ(d.ip_address, "10.0.0.7");
  EXPECT_EQ(d.arrival_time, (LocalDateTime{2030, 1, 1, 0, 0, 0, 1}));
  EXPECT_EQ(d.get_status.get("NAME"), "New name");
  EXPECT_EQ(d.name, "New name");                  // through the fill-in
  EXPECT_EQ(d.mac_address, "02:00:0A:80:11:22");  // the fill-in's upper case
  EXPECT_EQ(d.status, "Success");
  EXPECT_EQ(d.netlinx_ip, "10.9.9.9");
  auto events = view_->events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, "refreshed");
  EXPECT_EQ(events[0].second, std::vector<UnitPtr>{row});
}

TEST_F(UnitTableTest, AnnouncementKeepsTheStatusMapAndName) {
  UnitPtr row = probed("02:00:0A:80:11:22", "10.0.0.5", "Lobby");
  row->write([](RUZEUnitData& d) { d.get_status_populate(); });
  table_.add(row);
  RUZEUnitData announced;
  announced.mac_address = "02:00:0a:80:11:22";
  announced.ip_address = "10.0.0.8";
  announced.name = "Lobby-announced";
  announced.serial_number = "N2612345      ";
  table_.merge(make_unit(announced), true);
  RUZEUnitData d = row->snapshot();
  EXPECT_EQ(d.ip_address, "10.0.0.8");
  EXPECT_EQ(d.name, "Lobby");
  EXPECT_EQ(d.serial_number, "N2612345");
  EXPECT_EQ(d.get_status.get("IP"), "10.0.0.5");
  EXPECT_EQ(d.model, "R2600 Encoder");
}

TEST_F(UnitTableTest, FirstHeardByAnnouncementThenProbed) {
  RUZEUnitData announced;
  announced.mac_address = "02:00:0a:80:11:22";
  announced.ip_address = "10.0.0.8";
  announced.name = "Lobby           ";
  announced.serial_number = "N2612345      ";
  UnitPtr row = table_.merge(make_unit(announced), true);
  RUZEUnitData d = row->snapshot();
  EXPECT_EQ(d.name, "Lobby           ");
  EXPECT_EQ(d.mac_address, "02:00:0a:80:11:22");
  EXPECT_TRUE(d.get_status.empty());
  EXPECT_EQ(view_->events().at(0).first, "added");

  table_.merge(probed("02:00:0A:80:11:22", "10.0.0.8", "Lobby"), false);
  ASSERT_EQ(table_.size(), 1u);
  d = row->snapshot();
  EXPECT_EQ(d.name, "Lobby");
  EXPECT_EQ(d.mac_address, "02:00:0A:80:11:22");
  EXPECT_EQ(d.get_status.size(), 4u);
  EXPECT_EQ(d.model, "R2600 Encoder");
}

TEST_F(UnitTableTest, ThreeMatchingRowsLeaveTheFirst) {
  UnitPtr a = unit("", "10.0.0.5", "first");
  UnitPtr other = unit("02:00:00:00:00:01", "10.0.0.5", "has a MAC");
  UnitPtr b = unit("", "10.0.0.5", "second");
  UnitPtr c = unit("", "10.0.0.5", "third");
  table_.add({a, other, b, c});
  view_->clear();
  UnitPtr kept = table_.merge(unit("", "10.0.0.5", "new"), false);
  EXPECT_EQ(kept, a);
  EXPECT_EQ(table_.units(), (std::vector<UnitPtr>{a, other}));
  auto events = view_->events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], (std::pair<std::string, std::vector<UnitPtr>>{"removed", {b, c}}));
  EXPECT_EQ(events[1].first, "refreshed");
}

TEST_F(UnitTableTest, NewUnitIsAddedWithTheFillInRun) {
  table_.add(unit("02:00:00:00:00:01", "10.0.0.1"));
  UnitPtr found = probed("02:00:0a:80:11:22", "10.0.0.5", "Lobby");
  EXPECT_EQ(table_.merge(found, false), found);
  EXPECT_EQ(table_.units().back(), found);
  EXPECT_EQ(found->box_type(), "TX");
  EXPECT_EQ(found->mac_address(), "02:00:0A:80:11:22");
}

TEST_F(UnitTableTest, RedrawOfADeletedUnitDoesNothing) {
  UnitPtr row = unit("", "10.0.0.5");
  table_.add(row);
  table_.remove({row});
  view_->clear();
  table_.refresh(row);
  EXPECT_TRUE(view_->events().empty());
  table_.add(row);
  view_->clear();
  table_.refresh(row);
  EXPECT_EQ(view_->events().size(), 1u);
}

// One rule for a unit named by address: a discovered row (with a MAC
// address) wins over an address-only row, wherever it stands.
TEST_F(UnitTableTest, LookupByAddressPrefersTheDiscoveredRow) {
  UnitPtr placeholder = unit("", "10.0.0.7");
  UnitPtr discovered = unit("02:00:00:00:00:07", "10.0.0.7");
  UnitPtr other = unit("02:00:00:00:00:08", "10.0.0.8");
  table_.add({placeholder, other, discovered});
  EXPECT_EQ(table_.find_by_address("10.0.0.7"), discovered);
  EXPECT_EQ(table_.find_by_address("10.0.0.8"), other);
  EXPECT_EQ(table_.find_by_address("10.0.0.9"), nullptr);
  table_.remove({discovered});
  EXPECT_EQ(table_.find_by_address("10.0.0.7"), placeholder);

  // A new address gets one address-only row, found again the next time.
  UnitPtr added = table_.find_or_add_address("10.0.0.9");
  EXPECT_EQ(added->ip_address(), "10.0.0.9");
  EXPECT_EQ(table_.find_or_add_address("10.0.0.9"), added);
  EXPECT_EQ(table_.size(), 3u);
}

// What a view that follows the reports would show: rows added and not yet
// removed. A report out of order (a removal before its addition, a refresh
// of a row not shown) is counted. It takes its time over an addition, as a
// window's view does, so a removal reported meanwhile would overtake it.
class MirrorView : public TableView {
 public:
  void on_added(const std::vector<UnitPtr>& units) override {
    for (int i = 0; i < 20; ++i) std::this_thread::yield();
    std::lock_guard lock(mutex_);
    for (const auto& u : units)
      if (!shown_.insert(u.get()).second) ++out_of_order_;
  }
  void on_removed(const std::vector<UnitPtr>& units) override {
    std::lock_guard lock(mutex_);
    for (const auto& u : units)
      if (!shown_.erase(u.get())) ++out_of_order_;
  }
  void on_refreshed(const UnitPtr& unit) override {
    std::lock_guard lock(mutex_);
    if (!shown_.count(unit.get())) ++out_of_order_;
  }
  std::set<const RUZEUnit*> shown() {
    std::lock_guard lock(mutex_);
    return shown_;
  }
  int out_of_order() {
    std::lock_guard lock(mutex_);
    return out_of_order_;
  }

 private:
  std::mutex mutex_;
  std::set<const RUZEUnit*> shown_;
  int out_of_order_ = 0;
};

// One thread adds rows (and redraws them), another deletes each as soon as
// it is in the table: the view must end showing exactly what the table holds,
// having never been told of a row's removal before its addition.
TEST(UnitTableOrder, ViewFollowsChangesFromTwoThreadsInTheirOrder) {
  constexpr int rows = 4000;
  std::vector<UnitPtr> units;
  for (int i = 0; i < rows; ++i) units.push_back(unit("", "10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250)));
  UnitTable table;
  auto view = std::make_shared<MirrorView>();
  table.set_view(view);
  std::thread adder([&] {
    for (const auto& u : units) {
      table.add(u);
      table.refresh(u);
    }
  });
  std::thread remover([&] {
    for (int i = 0; i < rows; i += 2) {
      while (!table.contains(units[i])) std::this_thread::yield();
      table.remove({units[i]});
    }
  });
  adder.join();
  remover.join();
  std::set<const RUZEUnit*> held;
  for (const auto& u : table.units()) held.insert(u.get());
  EXPECT_EQ(held.size(), static_cast<std::size_t>(rows / 2));
  EXPECT_EQ(view->shown(), held);
  EXPECT_EQ(view->out_of_order(), 0);
}

// A view attached while rows are being added misses none and sees none twice.
TEST(UnitTableOrder, AttachingAViewSplitsTheChangesExactly) {
  UnitTable table;
  std::vector<UnitPtr> units;
  for (int i = 0; i < 2000; ++i) units.push_back(unit("", "10.1." + std::to_string(i / 250) + "." + std::to_string(i % 250)));
  auto view = std::make_shared<MirrorView>();
  std::thread adder([&] {
    for (const auto& u : units) table.add(u);
  });
  while (table.size() < 100) std::this_thread::yield();
  std::vector<UnitPtr> before = table.set_view(view);
  adder.join();
  std::set<const RUZEUnit*> seen = view->shown();
  for (const auto& u : before) EXPECT_TRUE(seen.insert(u.get()).second) << "reported and in the snapshot";
  EXPECT_EQ(seen.size(), units.size());
  EXPECT_EQ(view->out_of_order(), 0);
}

}  // namespace
}  // namespace velmora
