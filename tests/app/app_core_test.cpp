// The application core without a window: restoring saved units, taking or
// dropping discovered units, and the close. No test here touches the network:
// the interface list is empty, so no probe or listener starts.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "app/app_core.hpp"
#include "app/netlinx_set.hpp"
#include "core/config_file.hpp"
#include "firmware/firmware_check_job.hpp"
#include "support/test_support.hpp"
#include "support/core_probe.hpp"
#include "support/wait_for.hpp"

namespace velmora {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::read_file;
using testing::ScopedEnv;
using testing::TempHome;
using testing::wait_for;

// Runs whole AppCore objects in a temporary home and looks into their table, queues and bus
// through probe(core). A second core built in the same test reads what the first one saved, which
// is how the tests check the file's meaning. Until start() is called, queued jobs stay where they
// are and can be counted or taken by hand; afterwards the tests wait for an idle queue or a
// condition before they look. Work that must be caught in progress is held there by a source that
// blocks or a port that never answers.
class NoInterfaces : public InterfaceSource {
 public:
  std::optional<InterfaceList> enumerate() override { return InterfaceList{}; }
};

// Each call makes a fresh interface source. The 50 ms save interval lets tests that wait for a
// coalesced save see it soon. A test that needs another source or time-out changes the result
// before building its core.
AppOptions offline() {
  AppOptions o;
  o.interfaces = std::make_unique<NoInterfaces>();
  o.save_interval = 50ms;
  return o;
}

// The home and both variables are set up before a test body builds a core and outlive it. The key
// is fixed, so two cores in one test share it.
class AppCoreTest : public ::testing::Test {
 protected:
  TempHome home_;
  ScopedEnv key_{"VELMORA_ENCRYPTION_KEY", std::string("cw_0x689RpI-jtRR7oE8h_eQsKImvJapLeSbXpwF4e4=")};
  ScopedEnv password_{"VELMORA_DEFAULT_PASSWORD", std::string("factory")};
};

// Fills in the addresses and a status reply, enough for model() to answer "N1000 Decoder" in the
// merge test. It leaves box_type alone, so a test that needs one writes it itself.
UnitPtr probed(const std::string& mac, const std::string& ip) {
  RUZEUnitData d;
  d.mac_address = mac;
  d.ip_address = ip;
  d.get_status.set("RUZE_RXGEN2", "N1234567");
  d.get_status.set("NAME", "Room " + ip);
  d.get_status.set("MAC", mac);
  return make_unit(std::move(d));
}

// The inner scope destroys the first core before the second is built, so the restored unit can
// only have come from the file.
TEST_F(AppCoreTest, RestoresSavedUnitsWithEmptyStatus) {
  {
    AppCore core(offline());
    RUZEUnitData d;
    d.ip_address = "10.0.0.5";
    d.status = "Firmware update in progress";
    probe(core).table().add(make_unit(d));
    ASSERT_TRUE(core.save_config_now());
  }
  // The status has to be in the file here; otherwise the empty status below could just mean that
  // it was never saved.
  ASSERT_NE(read_file(home_.config_file()).find("Firmware update in progress"), std::string::npos);
  AppCore core(offline());
  ASSERT_EQ(probe(core).table().size(), 1u);
  EXPECT_EQ(probe(core).table().units()[0]->ip_address(), "10.0.0.5");
  EXPECT_EQ(probe(core).table().units()[0]->status(), "");
  EXPECT_EQ(core.title(), "Velmora v1.1.3");
  EXPECT_EQ(core.storage_file(), home_.config_file());
  EXPECT_TRUE(fs::is_directory(core.prefs().tmp_directory));
}

TEST_F(AppCoreTest, AnnouncementsAreDroppedWhenListeningIsOff) {
  AppCore core(offline());
  // This change must not write the file by itself, since the test expects no file after the
  // announcement.
  core.update_prefs([](Preferences& p) { p.multicast_listen = false; });
  core.discovered_new_unit(nullptr, probed("02:00:0a:80:11:22", "10.0.0.5"), true, nullptr);
  EXPECT_TRUE(probe(core).list_queue().empty());
  // A save the drop had asked for would be written by the time the saver is idle.
  ASSERT_TRUE(core.wait_saves_done(testing::generous_wait));
  EXPECT_FALSE(fs::exists(home_.config_file())) << "a dropped unit must not cause a save";

  // The same unit with only the third argument turned to false is taken although listening is off.
  // As start() was not called, it stays in the list queue to be counted.
  core.discovered_new_unit(nullptr, probed("02:00:0a:80:11:22", "10.0.0.5"), false, nullptr);
  EXPECT_EQ(probe(core).list_queue().size(), 1u);
  EXPECT_TRUE(wait_for([&] { return fs::exists(home_.config_file()); }));
}

TEST_F(AppCoreTest, DetectedUnitsAreMergedAndReachTheFile) {
  AppCore core(offline());
  core.start();
  probe(core).bus().unit_detected(nullptr, probed("02:00:0a:80:11:22", "10.0.0.5"), false, nullptr);
  probe(core).bus().unit_detected(nullptr, probed("02:00:0A:80:11:22", "10.0.0.6"), false, nullptr);
  probe(core).bus().unit_detected(nullptr, probed("02:00:0a:80:11:33", "10.0.0.7"), true, nullptr);
  ASSERT_TRUE(core.wait_list_idle(5s));
  auto units = probe(core).table().units();
  ASSERT_EQ(units.size(), 2u);
  EXPECT_EQ(units[0]->ip_address(), "10.0.0.6");
  EXPECT_EQ(units[0]->mac_address(), "02:00:0A:80:11:22");
  EXPECT_EQ(units[0]->model(), "N1000 Decoder");
  // "Status Update" saves too; the coalesced save carries the last state.
  units[1]->set_status("Success");
  probe(core).bus().status_update(units[1]);
  // The quotes around Success are searched for with a backslash before each, as they are escaped
  // in the file. The error_code form of exists() makes a failed look count as "not yet" instead of
  // throwing out of the poll.
  EXPECT_TRUE(wait_for([&] {
    std::error_code ec;
    return fs::exists(home_.config_file(), ec) && read_file(home_.config_file()).find("\\\"Success\\\"") != std::string::npos;
  }));
  core.close();

  AppCore again(offline());
  ASSERT_EQ(probe(again).table().size(), 2u);
  // This unit was detected with 0a in lower case and comes back with 0A.
  EXPECT_EQ(probe(again).table().units()[1]->mac_address(), "02:00:0A:80:11:33");
}

// Two files are written at paths from temporary_file() and three straight into the folder.
// report.html and firmware-backup.bin share their extensions with the first two, so a close that
// deleted by extension would fail here.
TEST_F(AppCoreTest, CloseRemovesOnlyTheImagesAndPagesItWrote) {
  AppCore core(offline());
  fs::path tmp = core.prefs().tmp_directory;
  // The folder may be one the user keeps files in.
  for (const char* name : {"report.html", "firmware-backup.bin", "notes.txt"}) testing::write_file(tmp / name, "x");
  for (const char* name : {"image.bin", "login.html"}) testing::write_file(core.temporary_file(name), "x");
  // Only the last part of the name is used, so "../escape.bin" stays inside the folder. No file is
  // written there, so the close also meets a path with nothing behind it.
  EXPECT_EQ(core.temporary_file("../escape.bin"), tmp / "escape.bin");
  core.start();
  core.close();
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(tmp)) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"firmware-backup.bin", "notes.txt", "report.html"}));
  EXPECT_TRUE(fs::exists(home_.config_file()));  // the close saves
}

// An interface list that changes once the close has begun: the first look
// after start waits for "Shutdown", then reports a new adapter.
class ChangesDuringClose : public InterfaceSource {
 public:
  // The first call returns an empty list at once; later ones block until shutdown() or for 10 s at
  // most. The count goes up before the wait, so a test that reads 2 knows the second look has
  // begun.
  std::optional<InterfaceList> enumerate() override {
    if (calls_++ == 0) return InterfaceList{};
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, 10s, [&] { return shutdown_; });
    InterfaceConfig c;
    c.description = "appeared";
    // A documentation address: the listener's join fails at once and
    // nothing is sent anywhere.
    c.ip_addresses = {"192.0.2.1"};
    c.subnet_addresses = {"255.255.255.0"};
    return InterfaceList{c};
  }
  int calls() const { return calls_; }
  void shutdown() {
    {
      std::lock_guard lock(mutex_);
      // Set under the mutex, so the waiting thread cannot miss the change between testing the flag
      // and going to sleep.
      shutdown_ = true;
    }
    changed_.notify_all();
  }

 private:
  std::atomic<int> calls_{0};
  std::mutex mutex_;
  std::condition_variable changed_;
  bool shutdown_ = false;
};

TEST_F(AppCoreTest, AnInterfaceChangeDuringTheCloseStartsNoListener) {
  auto source = std::make_unique<ChangesDuringClose>();
  // Moving the pointer leaves the object in place, so this reference holds for as long as the core
  // keeps the source.
  ChangesDuringClose& changes = *source;
  AppOptions o = offline();
  o.interfaces = std::move(source);
  AppCore core(std::move(o));
  core.start();
  // The first look must be over before on_refresh(), so that the refresh brings the second look,
  // the one that blocks.
  ASSERT_TRUE(probe(core).interface_queue().wait_all_done(5s));
  auto release = probe(core).bus().shutdown.connect([&] { changes.shutdown(); });
  core.on_refresh();
  ASSERT_TRUE(wait_for([&] { return changes.calls() == 2; }));  // the monitor waits inside its look
  auto closed = std::async(std::launch::async, [&] { core.close(); });
  // The 20 s leave room for the source's own 10 s limit.
  ASSERT_EQ(closed.wait_for(20s), std::future_status::ready) << "the close hangs";
  EXPECT_TRUE(core.multicast_listeners().empty());
}

// A unit that accepts the command port's connection and never answers.
class SilentUnit {
 public:
  // Port 0 lets the system choose a free port, which port() reports. The acceptor listens before
  // the thread starts, so a client can connect as soon as the constructor returns.
  SilentUnit() : acceptor_(io_, {boost::asio::ip::make_address_v4("127.0.0.1"), 0}) {
    thread_ = std::thread([this] {
      boost::system::error_code ec;
      while (!done_) {
        auto socket = std::make_shared<boost::asio::ip::tcp::socket>(io_);
        acceptor_.accept(*socket, ec);
        if (ec || done_) break;
        // Kept because destroying the socket would close the connection and end the client's read.
        held_.push_back(socket);
        ++accepted_;
      }
    });
  }
  // accept() blocks, so done_ is set first and a connection of our own then wakes the loop, which
  // leaves without counting it. The join must come before the members are destroyed.
  ~SilentUnit() {
    done_ = true;
    boost::system::error_code ec;
    boost::asio::ip::tcp::socket poke(io_);
    poke.connect(acceptor_.local_endpoint(), ec);
    thread_.join();
  }
  int port() const { return acceptor_.local_endpoint().port(); }
  int accepted() const { return accepted_; }

 private:
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::vector<std::shared_ptr<boost::asio::ip::tcp::socket>> held_;
  std::atomic<bool> done_{false};
  std::atomic<int> accepted_{0};
  std::thread thread_;
};

TEST_F(AppCoreTest, CloseDoesNotWaitForCommandPortJobsInProgress) {
  for (const char* job_name : {"get_status", "aes67_control"}) {
    SilentUnit unit;
    AppOptions o = offline();
    // With an hour to wait for an answer that never comes, close() can return in time only by not
    // waiting for the read.
    o.api_timeouts.read = 3600s;  // a close that waited for it would never end in the test's time
    AppCore core(std::move(o));
    core.update_prefs([&](Preferences& p) { p.ruze_api_port = std::to_string(unit.port()); });
    core.start();
    RUZEUnitData d;
    d.ip_address = "127.0.0.1";
    d.box_type = "RX";
    UnitPtr target = make_unit(std::move(d));
    if (std::string(job_name) == "get_status")
      core.apply(target, status_action());
    else
      core.queue_command(target, Aes67Control{{true, "239.1.2.3", "5004", "2"}});
    // Closing before the connection is made would try only a job that is still queued.
    ASSERT_TRUE(wait_for([&] { return unit.accepted() == 1; })) << job_name;
    core.close();
    EXPECT_TRUE(fs::exists(home_.config_file())) << job_name;
  }
}

// A job no subsystem handles is refused when it is queued; the firmware view's
// check is known (its handler sits in the firmware subsystem). An action's
// refusal becomes the unit's status and is announced; a notice queues nothing.
struct NoSuchJob {
  static constexpr const char* name = "no_such_job";
};

TEST_F(AppCoreTest, QueuesOnlyKnownJobsAndAppliesActionRules) {
  AppCore core(offline());
  UnitPtr decoder = probed("02:00:0A:80:11:40", "192.0.2.40");
  decoder->write([](RUZEUnitData& d) { d.box_type = "RX"; });
  EXPECT_FALSE(core.queue_command(decoder, NoSuchJob{}));
  EXPECT_TRUE(probe(core).api_queue().empty());
  EXPECT_TRUE(core.queue_command(decoder, CheckForFirmwareUpdate{}));
  // Taking the job by hand also empties the queue for the checks that follow.
  auto job = probe(core).api_queue().try_take();
  ASSERT_TRUE(job);
  EXPECT_STREQ(job->name(), "check_for_firmware_update");

  std::vector<std::string> announced;
  auto watch = core.watch_status([&](const UnitPtr& u) { announced.push_back(u->status()); });
  EXPECT_FALSE(core.apply(decoder, tx_action(*decoder, true)));
  EXPECT_EQ(decoder->status(), "No TX on Decoders");
  EXPECT_EQ(announced, (std::vector<std::string>{"No TX on Decoders"}));
  EXPECT_TRUE(probe(core).api_queue().empty());

  UnitPtr unknown = make_unit();
  auto notice = core.apply(unknown, hdcp_action(*unknown, HdcpChoice::on));
  ASSERT_TRUE(notice);
  EXPECT_EQ(notice->message, "Unable to determine unit type");
  EXPECT_TRUE(probe(core).api_queue().empty());

  // One action queues two jobs, and their order matters: the status read comes after the HDCP
  // change.
  EXPECT_FALSE(core.apply(decoder, hdcp_action(*decoder, HdcpChoice::automatic)));
  std::vector<std::string> names;
  while (auto j = probe(core).api_queue().try_take()) names.push_back(j->name());
  EXPECT_EQ(names, (std::vector<std::string>{"rx_hdcp", "get_status"}));
}

TEST_F(AppCoreTest, NetlinxValuesThatCannotBeStoredAreNotKeptQueuedOrSaved) {
  // Must be set before the core is built: with this text as the key, the installation has no
  // cipher.
  ScopedEnv unusable{"VELMORA_ENCRYPTION_KEY", std::string("not a key")};
  AppCore core(offline());
  ASSERT_FALSE(core.installation().cipher);
  const Preferences before = core.prefs();
  struct Answers : NetlinxDecisions {
    int edits = 0;
    std::vector<std::string> problems;
    Answer edit(const UnitPtr&, NetlinxDialogValues& v) override {
      ++edits;
      v.ipurl = "198.51.100.9";
      v.device = "12";
      v.username = "new";
      v.password = "secret";
      return Answer::ok;
    }
    void not_stored(const UnitPtr&, const std::string& problem) override { problems.push_back(problem); }
  } answers;
  // Two units, so a walk that went on after the failure would raise edits to 2.
  std::vector<UnitPtr> units{make_unit(RUZEUnitData{}), make_unit(RUZEUnitData{})};
  const std::size_t writes = core.config_writes();
  EXPECT_TRUE(set_netlinx(core, units, answers).empty());
  EXPECT_EQ(answers.edits, 1) << "the walk ends at the unit that could not be stored";
  ASSERT_EQ(answers.problems.size(), 1u);
  EXPECT_EQ(answers.problems[0].rfind("The Netlinx settings were not stored: ", 0), 0u) << answers.problems[0];
  // The dialog changed all four values, so each is compared: a failed store must not leave part of
  // them in the settings.
  const Preferences after = core.prefs();
  EXPECT_EQ(after.last_master_ip, before.last_master_ip);
  EXPECT_EQ(after.last_netlinx_device, before.last_netlinx_device);
  EXPECT_EQ(after.netlinx_username, before.netlinx_username);
  EXPECT_EQ(after.netlinx_password, before.netlinx_password);
  EXPECT_TRUE(probe(core).web_queue().empty());
  // Waiting for the saver lets a late write show up in the count.
  ASSERT_TRUE(core.wait_saves_done(10s));
  EXPECT_EQ(core.config_writes(), writes);
}

}  // namespace
}  // namespace velmora
