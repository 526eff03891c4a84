// Command-port jobs against the simulated units, inside the lab.
#include <gtest/gtest.h>

#include <mutex>

#include "lab_support.hpp"
#include "support/job_fields.hpp"
#include "support/core_probe.hpp"

namespace velmora::lab {
namespace {
using namespace std::chrono_literals;
using ApiJob = testing::JobFields;

// Runs one started AppCore per test and records the status texts its units get. A test makes rows
// with row(), sends a job through run(), then compares texts() for what the row showed or
// received() for the bytes that reached the unit.
class CommandPort : public ::testing::Test {
 protected:
  void SetUp() override {
    AppOptions options;
    options.api_timeouts.read = 2s;  // keeps the silent unit's case short
    core_ = std::make_unique<AppCore>(std::move(options));
    // Units that announce themselves could otherwise join the table on their own, and some tests
    // count its rows.
    core_->update_prefs([](Preferences& p) { p.multicast_listen = false; });
    // Connected before start() so that no text is missed. The lock pairs with the one in texts(),
    // because the signal can fire on a worker thread while the test thread reads.
    connection_ = probe(*core_).bus().status_update.connect([this](const UnitPtr& u) {
      std::lock_guard lock(mutex_);
      texts_[u->ip_address()].push_back(u->status());
    });
    core_->start();
  }

  // Adds a row straight to the table, without asking the unit. Give a MAC when a status reply
  // should merge into this row.
  UnitPtr row(const std::string& ip, const std::string& box_type = "", const std::string& mac = "") {
    RUZEUnitData d;
    d.ip_address = ip;
    d.box_type = box_type;
    d.mac_address = mac;
    UnitPtr u = make_unit(d);
    probe(*core_).table().add(u);
    return u;
  }

  // Blocks until the job is done and the list is idle, so a test may read the row right after it.
  // A failed ASSERT leaves only this helper; the calling test goes on.
  void run(ApiJob job) {
    ASSERT_TRUE(testing::queue(*core_, job));
    ASSERT_TRUE(probe(*core_).api_queue().wait_all_done(30s));
    ASSERT_TRUE(core_->wait_list_idle(5s));
  }

  std::vector<std::string> texts(const std::string& ip) {
    std::lock_guard lock(mutex_);
    return texts_[ip];
  }

  // What one unit's command port received since `since`, one entry per connection.
  static std::vector<std::string> received(const std::string& ip, double since) {
    std::vector<std::string> out;
    // An event lacking one of the three tested fields compares as null, empty or 0 and is skipped;
    // one lacking only its text still counts as a connection, with an empty entry.
    for (const auto& e : events())
      if (e.value("unit", nlohmann::json()) == ip && e.value("proto", "") == "tcp" && e.value("t", 0.0) >= since)
        out.push_back(e.value("text", ""));
    return out;
  }

  TempHome home_;
  std::unique_ptr<AppCore> core_;
  boost::signals2::scoped_connection connection_;
  std::mutex mutex_;
  std::map<std::string, std::vector<std::string>> texts_;
};

// Each job runs alone, and the unit must have received exactly the listed connections, in order.
// HDCP and AES67 changes open a second connection for getStatus; the TX, interleave and send jobs
// do not.
TEST_F(CommandPort, EveryJobPutsItsExactBytesOnTheWire) {
  UnitPtr tx = row("198.51.100.10", "TX");
  UnitPtr rx = row("198.51.100.11", "RX");
  UnitPtr unknown = row("198.51.100.12", "");
  struct Case {
    ApiJob job;
    std::vector<std::string> wire;  // first connection is the command; a status re-read may follow
  };
  Aes67Settings on{true, "239.1.2.3", "5004", "8"};
  Aes67Settings off{false, "239.1.2.3", "5004", "8"};
  // AES67 depends on the row's type: a TX row sends no channel count, while RX and untyped rows
  // send aes67Channels:8. Switching off sends the one audio line and drops address, port and
  // channels. In the RX HDCP command, auto, on and off become 0, 1 and 2.
  const std::vector<Case> cases = {
      {{"get_status", tx}, {"getStatus\r"}},
      {{"lldp", tx}, {"getNetStatus"}},
      {{"rx_hdcp", rx, "auto"}, {"rxforcecp:0", "getStatus\r"}},
      {{"rx_hdcp", rx, "on"}, {"rxforcecp:1", "getStatus\r"}},
      {{"rx_hdcp", rx, "off"}, {"rxforcecp:2", "getStatus\r"}},
      {{"tx_hdcp", tx, "on"}, {"setSettings:contentProtection:on", "getStatus\r"}},
      {{"tx_hdcp", tx, "off"}, {"setSettings:contentProtection:off", "getStatus\r"}},
      {{"tx_control", tx, "", true}, {"txenable\r"}},
      {{"tx_control", tx, "", false}, {"txdisable\r"}},
      {{"interleave_control", tx, "", true}, {"setSettings:interleaveMC:on\r"}},
      {{"interleave_control", tx, "", false}, {"setSettings:interleaveMC:off\r"}},
      {{"aes67_control", tx, "", false, on}, {"aes67MCIPAddr:239.1.2.3\raes67Port:5004\raes67Audio:on\r", "getStatus\r"}},
      {{"aes67_control", rx, "", false, on},
       {"aes67MCIPAddr:239.1.2.3\raes67Port:5004\raes67Channels:8\raes67Audio:on\r", "getStatus\r"}},
      {{"aes67_control", unknown, "", false, on},
       {"aes67MCIPAddr:239.1.2.3\raes67Port:5004\raes67Channels:8\raes67Audio:on\r", "getStatus\r"}},
      {{"aes67_control", rx, "", false, off}, {"aes67Audio:off\r", "getStatus\r"}},
      {{"send_command", tx, "hello world"}, {"hello world\r"}},
      {{"send_command", tx, ""}, {"\r"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.job.name + " " + c.job.text);
    // The cases share three units, so the time mark keeps the bytes of earlier cases out of this
    // one's list.
    double since = now_epoch();
    run(c.job);
    EXPECT_EQ(received(c.job.unit->ip_address(), since), c.wire);
  }
}

TEST_F(CommandPort, StatusTextsOfSuccessAndFailure) {
  UnitPtr ok = row("198.51.100.10", "TX");
  UnitPtr refused = row("198.51.100.210");
  UnitPtr silent = row("198.51.100.211");
  UnitPtr reset = row("198.51.100.212");
  UnitPtr foreign = row("198.51.100.213");
  // All five jobs are queued before any wait, so they may overlap; the texts are kept per address,
  // which leaves each unit's order fixed.
  for (const auto& u : {ok, refused, silent, reset, foreign}) testing::queue(*core_, ApiJob{"get_status", u});
  ASSERT_TRUE(probe(*core_).api_queue().wait_all_done(30s));
  EXPECT_EQ(texts("198.51.100.10"), (std::vector<std::string>{"Getting Status", "Success"}));
  EXPECT_EQ(texts("198.51.100.210"), (std::vector<std::string>{"Getting Status", "Unable to get status: Connection refused"}));
  EXPECT_EQ(texts("198.51.100.211"), (std::vector<std::string>{"Getting Status", "Unable to get status: timed out"}));
  ASSERT_EQ(texts("198.51.100.212").size(), 2u);
  EXPECT_EQ(texts("198.51.100.212")[1].rfind("Unable to get status: ", 0), 0u);
  // A unit answering BUSY in place of its status ends with a text saying so.
  EXPECT_EQ(texts("198.51.100.213"),
            (std::vector<std::string>{"Getting Status",
                                      "Unable to get status: no status reply (the unit answered \"BUSY:1...\")"}));
  EXPECT_EQ(ok->outcome(), JobOutcome::ok);
  for (const auto& u : {refused, silent, reset, foreign}) EXPECT_EQ(u->outcome(), JobOutcome::failed);
  // A sent command's row shows the start of the reply.
  run(ApiJob{"send_command", ok, "getStatus"});
  EXPECT_EQ(ok->status().rfind("Reply: RUZE", 0), 0u) << ok->status();
  EXPECT_EQ(ok->outcome(), JobOutcome::ok);
  // The whole reply is in the unit's activity, beside what was sent.
  auto activity = core_->activity().entries(ok);
  ASSERT_FALSE(activity.empty());
  EXPECT_EQ(activity.back().action, "send_command");
  EXPECT_EQ(activity.back().sent, "getStatus");
  EXPECT_EQ(activity.back().reply.rfind("RUZE", 0), 0u);
  EXPECT_NE(activity.back().reply.find("MAC:"), std::string::npos) << activity.back().reply;

  // The differing punctuation of the other jobs' failures.
  run(ApiJob{"tx_control", refused, "", true});
  run(ApiJob{"interleave_control", refused, "", false});
  run(ApiJob{"send_command", refused, "x"});
  run(ApiJob{"lldp", refused});
  run(ApiJob{"aes67_control", refused, "", false, Aes67Settings{false}});
  // The first two texts are left from the get_status job above. send_command announces nothing
  // before its failure, and aes67_control reads the status again even though its write was
  // refused, which gives the last two.
  const std::vector<std::string> expected = {
      "Getting Status",
      "Unable to get status: Connection refused",
      "Attempting to Enable TX",
      "Unable to txenable / txdisable Connection refused",
      "Attempting to Disable Interleave",
      "Unable to interleave enable / interleave disable Connection refused",
      "Unable to send command Connection refused",
      "Getting LLDP",
      "Error getting LLDP: Connection refused",
      "Attempting to Disable AES67",
      "Unable to configure AES67 Connection refused",
      "Getting Status",
      "Unable to get status: Connection refused",
  };
  EXPECT_EQ(texts("198.51.100.210"), expected);

  EXPECT_EQ(refused->outcome(), JobOutcome::failed);

  // An HDCP change says it is under way; its failure shows in the row, and
  // no status re-read follows.
  auto before = texts("198.51.100.210").size();
  run(ApiJob{"rx_hdcp", refused, "on"});
  const auto hdcp_texts = texts("198.51.100.210");
  // Two new texts, the announcement and the error; a status re-read would have made it four.
  ASSERT_EQ(hdcp_texts.size(), before + 2);
  EXPECT_EQ(hdcp_texts[before], "Setting HDCP on");
  EXPECT_EQ(refused->status(), "Error setting rx hdcp Connection refused");
  EXPECT_EQ(refused->outcome(), JobOutcome::failed);
}

TEST_F(CommandPort, StatusAndLldpFillTheExistingRow) {
  UnitPtr known = row("198.51.100.13", "", "02:00:0a:80:00:0d");
  known->write([](RUZEUnitData& d) { d.name = "stale"; });
  run(ApiJob{"get_status", known});
  EXPECT_EQ(probe(*core_).table().size(), 1u) << "the reply must merge into the row with the same MAC";
  RUZEUnitData d = known->snapshot();
  EXPECT_EQ(d.name, "Conf A Screen");
  EXPECT_EQ(d.model, "R2400 Ezodizi");
  EXPECT_EQ(d.https, "1");
  EXPECT_EQ(d.status, "Success");

  run(ApiJob{"lldp", known});
  d = known->snapshot();
  EXPECT_EQ(d.status, "Success");
  EXPECT_FALSE(d.lldp_chassis_id.empty());
  EXPECT_FALSE(d.lldp_sys_name.empty());
  for (const auto& [key, value] : d.lldp)
    for (char c : key) EXPECT_FALSE(c >= 'A' && c <= 'Z') << key;

  // A row that holds only an address gets a second row from the reply.
  UnitPtr placeholder = row("198.51.100.10");
  run(ApiJob{"get_status", placeholder});
  // The placeholder has no MAC to match, so the reply adds its own row, and the job's Success
  // still lands on the row it was queued for.
  EXPECT_EQ(count_ip(*core_, "198.51.100.10"), 2u);
  EXPECT_EQ(placeholder->status(), "Success");
}

TEST_F(CommandPort, HdcpAndAes67ChangesShowInTheNextStatus) {
  UnitPtr rx = row("198.51.100.15", "RX", "02:00:0a:80:00:0f");
  run(ApiJob{"rx_hdcp", rx, "off"});
  EXPECT_EQ(rx->snapshot().hdcp, "off");
  run(ApiJob{"aes67_control", rx, "", false, Aes67Settings{true, "239.9.9.9", "5006", "2"}});
  RUZEUnitData d = rx->snapshot();
  EXPECT_EQ(d.aes67address, "239.9.9.9:5006");
  EXPECT_EQ(d.status, "Success");
}

// Shows that a waiting job is not tied to the port that was set when it was queued. The unit
// answers on 50002 only, so the final Success means that the job used the new port.
TEST_F(CommandPort, PoolRestartAppliesTheNewPortToWaitingJobs) {
  UnitPtr unit = row("203.0.113.200");  // listens on 50002 only
  run(ApiJob{"get_status", unit});
  EXPECT_EQ(unit->status().rfind("Unable to get status: ", 0), 0u);
  // One connection place, held by a silent unit, so the next job has to wait.
  core_->update_prefs([](Preferences& p) { p.api_max_connections = "1"; });
  core_->start_api_threads();
  UnitPtr silent = row("198.51.100.211");
  // One job for each place in the pool, all to the silent unit. An empty queue then means that
  // they were taken, not finished, so the next job finds the single connection place held.
  for (int i = 0; i < AppCore::api_pool_size; ++i) testing::queue(*core_, ApiJob{"get_status", silent});
  ASSERT_TRUE(wait_until([&] { return probe(*core_).api_queue().empty(); }, 5s));
  testing::queue(*core_, ApiJob{"get_status", unit});
  core_->update_prefs([](Preferences& p) { p.ruze_api_port = "50002"; });
  core_->start_api_threads();
  ASSERT_TRUE(probe(*core_).api_queue().wait_all_done(30s));
  EXPECT_EQ(unit->status(), "Success");
}

}  // namespace
}  // namespace velmora::lab
