// The job table of a pool: a payload becomes a job only when a handler knows
// it; the job carries its name and unit and runs the handler with its payload
// and the worker's stop token.
#include "machinery/job_table.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace velmora {
namespace {

struct Owner {
  std::string seen;
};
struct Rename {
  static constexpr const char* name = "rename";
  std::string to;
};
struct Unhandled {
  static constexpr const char* name = "unhandled";
};

TEST(JobTable, KnownPayloadsBecomeJobsThatRunTheirHandler) {
  JobTable<Owner> table;
  table.add<Rename>([](Owner& w, const UnitPtr& unit, Rename& p, std::stop_token stop) {
    w.seen = unit->ip_address() + " " + p.to + (stop.stop_requested() ? " stopped" : "");
  });
  EXPECT_TRUE(table.knows<Rename>());
  EXPECT_FALSE(table.knows<Unhandled>());

  RUZEUnitData d;
  d.ip_address = "192.0.2.7";
  auto job = table.make(make_unit(d), Rename{"Lobby"});
  ASSERT_TRUE(job);
  EXPECT_STREQ(job->name(), "rename");
  EXPECT_EQ(job->unit()->ip_address(), "192.0.2.7");
  ASSERT_NE(job->payload<Rename>(), nullptr);
  EXPECT_EQ(job->payload<Rename>()->to, "Lobby");
  EXPECT_EQ(job->payload<Unhandled>(), nullptr);

  Owner worker;
  std::stop_source stop;
  job->run(worker, stop.get_token());
  EXPECT_EQ(worker.seen, "192.0.2.7 Lobby");
  stop.request_stop();
  job->run(worker, stop.get_token());
  EXPECT_EQ(worker.seen, "192.0.2.7 Lobby stopped") << "the handler sees the worker's stop request";
}

TEST(JobTable, RefusesUnknownPayloadsAndSecondHandlers) {
  JobTable<Owner> table;
  table.add<Rename>([](Owner&, const UnitPtr&, Rename&, std::stop_token) {});
  EXPECT_FALSE(table.make(make_unit(), Unhandled{}));
  EXPECT_THROW(table.add<Rename>([](Owner&, const UnitPtr&, Rename&, std::stop_token) {}), std::logic_error);
}

}  // namespace
}  // namespace velmora
