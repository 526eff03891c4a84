// The signal bus: handlers run on the sender's thread in connection order, and
// a connection tied to an object ends with it without keeping it alive.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "machinery/signal_bus.hpp"

namespace velmora {
namespace {

struct Listener {
  std::vector<std::string> heard;
};

TEST(SignalBus, TrackedConnectionEndsWithItsObject) {
  SignalBus bus;
  auto listener = std::make_shared<Listener>();
  std::weak_ptr<Listener> watch = listener;
  Listener* raw = listener.get();
  auto connection = connect_tracked(bus.status_update, listener, [raw](const UnitPtr& u) {
    raw->heard.push_back(u->ip_address());
  });
  RUZEUnitData d;
  d.ip_address = "10.0.0.5";
  bus.status_update(make_unit(d));
  EXPECT_EQ(listener->heard, std::vector<std::string>{"10.0.0.5"});

  listener.reset();
  EXPECT_TRUE(watch.expired());  // the bus held no strong reference
  bus.status_update(make_unit(d));  // would touch freed memory if still connected
  EXPECT_FALSE(connection.connected());
  EXPECT_EQ(bus.status_update.num_slots(), 0u);
}

TEST(SignalBus, HandlersRunOnTheSendingThreadInOrder) {
  SignalBus bus;
  std::vector<std::pair<int, std::thread::id>> calls;
  bus.shutdown.connect([&] { calls.emplace_back(1, std::this_thread::get_id()); });
  bus.shutdown.connect([&] { calls.emplace_back(2, std::this_thread::get_id()); });
  std::thread::id sender;
  std::thread t([&] {
    sender = std::this_thread::get_id();
    bus.shutdown();
  });
  t.join();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0], std::make_pair(1, sender));
  EXPECT_EQ(calls[1], std::make_pair(2, sender));
}

}  // namespace
}  // namespace velmora
