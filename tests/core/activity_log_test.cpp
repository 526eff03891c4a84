// The per-unit activity log: a job's texts, reply and end land in its own
// entry, in queue order; a change no job announced gets an entry of its
// own; and the log stays bounded however much a unit sends.
#include <gtest/gtest.h>

#include "core/activity_log.hpp"

namespace velmora {
namespace {

void set(const UnitPtr& unit, const std::string& text, JobOutcome outcome, ActivityLog& log) {
  unit->end_job(outcome, text);
  log.status(unit);
}

TEST(ActivityLog, EachJobKeepsItsTextsReplyAndEndInQueueOrder) {
  ActivityLog log;
  UnitPtr unit = make_unit();
  auto reply = std::make_shared<std::string>();
  log.begin(unit, "send_command", "getStatus", reply);
  log.begin(unit, "get_status", "getStatus");
  set(unit, "Sending command: getStatus\r", JobOutcome::pending, log);
  *reply = "RUZE 1\rMODEL:N2300\r";
  set(unit, "Reply: RUZE 1...", JobOutcome::ok, log);
  set(unit, "Getting Status", JobOutcome::pending, log);
  set(unit, "Unable to get status: timed out", JobOutcome::failed, log);
  set(unit, "No TX on Decoders", JobOutcome::refused, log);  // no job was queued for it

  auto entries = log.entries(unit);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].action, "send_command");
  EXPECT_EQ(entries[0].texts, (std::vector<std::string>{"Sending command: getStatus\r", "Reply: RUZE 1..."}));
  EXPECT_EQ(entries[0].reply, "RUZE 1\rMODEL:N2300\r");
  EXPECT_EQ(entries[0].outcome, JobOutcome::ok);
  EXPECT_EQ(entries[1].texts, (std::vector<std::string>{"Getting Status", "Unable to get status: timed out"}));
  EXPECT_EQ(entries[1].outcome, JobOutcome::failed);
  EXPECT_EQ(entries[2].action, "");
  EXPECT_EQ(entries[2].outcome, JobOutcome::refused);
  EXPECT_FALSE(entries[2].open);

  std::string text = ActivityLog::as_text(entries);
  for (const char* part : {"send_command  [ok]", "  sent: getStatus\n", "  status: Sending command: getStatus\\r\n",
                           "  reply:\n    RUZE 1\n    MODEL:N2300\n", "get_status  [failed]", "status  [refused]"})
    EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
  EXPECT_TRUE(log.entries(make_unit()).empty());
}

TEST(ActivityLog, StaysBoundedPerUnit) {
  ActivityLog log;
  UnitPtr unit = make_unit();
  for (int i = 0; i < 150; ++i) {
    log.begin(unit, "job " + std::to_string(i), "");
    set(unit, "done", JobOutcome::ok, log);
  }
  auto entries = log.entries(unit);
  ASSERT_EQ(entries.size(), ActivityLog::entries_per_unit);
  EXPECT_EQ(entries.front().action, "job 50");  // the oldest went first

  // A flood of texts in one job, and replies far larger than the caps.
  auto reply = std::make_shared<std::string>(1 << 20, 'r');
  log.begin(unit, "send_command", "x", reply);
  for (int i = 0; i < 500; ++i) set(unit, "step " + std::to_string(i), JobOutcome::pending, log);
  set(unit, "done", JobOutcome::ok, log);
  entries = log.entries(unit);
  EXPECT_EQ(entries.back().texts.size(), ActivityLog::texts_per_entry);
  EXPECT_EQ(entries.back().texts.back(), "done");
  EXPECT_LE(entries.back().reply.size(), ActivityLog::text_cap + 16);
  for (int i = 0; i < 40; ++i) {
    log.begin(unit, "send_command", "x", std::make_shared<std::string>(1 << 20, 'r'));
    set(unit, "done", JobOutcome::ok, log);
  }
  std::size_t bytes = 0;
  for (const auto& e : log.entries(unit)) bytes += e.reply.size();
  EXPECT_LE(bytes, ActivityLog::bytes_per_unit);
}

TEST(ActivityLog, AtTheUnitLimitTheLogUsedLongestAgoGoes) {
  ActivityLog log;
  std::vector<UnitPtr> units;
  for (std::size_t i = 0; i < ActivityLog::most_units; ++i) {
    units.push_back(make_unit());
    log.begin(units.back(), "job", "");
  }
  // The first unit is working again; the second is not.
  set(units[0], "working", JobOutcome::pending, log);
  UnitPtr newcomer = make_unit();
  log.begin(newcomer, "job", "");
  EXPECT_EQ(log.entries(units[0]).size(), 1u);
  EXPECT_TRUE(log.entries(units[1]).empty());
  EXPECT_EQ(log.entries(newcomer).size(), 1u);
  for (std::size_t i = 2; i < units.size(); ++i) ASSERT_EQ(log.entries(units[i]).size(), 1u) << i;
}

}  // namespace
}  // namespace velmora
