// Coalesced saving: requests gather into few writes, the last state always
// reaches the file, save_now writes at once, and a failed write does not end
// the saving thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "machinery/config_saver.hpp"
#include "core/logging.hpp"
#include "support/test_support.hpp"
#include "support/wait_for.hpp"

namespace velmora {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::read_file;
using testing::TempDir;

// Waits until the file holds `text`.
bool eventually_holds(const fs::path& file, const std::string& text) {
  return testing::wait_for([&] {
    std::error_code ec;
    try {
      return fs::is_regular_file(file, ec) && read_file(file) == text;
    } catch (const std::runtime_error&) {
      return false;  // on Windows an open can meet the saver's rename and fail; look again
    }
  });
}

TEST(ConfigSaver, RequestsAreCoalescedAndNothingIsLost) {
  TempDir dir;
  ConfigFile file(dir / "Velmora.json");
  std::atomic<int> state{0};
  ConfigSaver saver(file, [&] { return std::to_string(state.load()); });
  auto start = std::chrono::steady_clock::now();
  for (int i = 1; i <= 60; ++i) {
    state = i;
    saver.request();
    std::this_thread::sleep_for(10ms);
  }
  auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(eventually_holds(file.path(), "60"));
  // At most one write per 250 ms (plus the first, which goes at once).
  std::size_t bound = static_cast<std::size_t>(elapsed / 250ms) + 2;
  EXPECT_LE(saver.writes(), bound);
  EXPECT_GE(saver.writes(), 1u);
}

TEST(ConfigSaver, SaveNowWritesBeforeReturning) {
  TempDir dir;
  ConfigFile file(dir / "Velmora.json");
  std::string state = "a";
  ConfigSaver saver(file, [&] { return state; }, 10s);
  EXPECT_TRUE(saver.save_now());
  EXPECT_EQ(read_file(file.path()), "a");
  state = "b";
  EXPECT_TRUE(saver.save_now());
  EXPECT_EQ(read_file(file.path()), "b");
}

TEST(ConfigSaver, PendingRequestIsWrittenAtDestruction) {
  TempDir dir;
  ConfigFile file(dir / "Velmora.json");
  std::string state = "first";
  {
    ConfigSaver saver(file, [&] { return state; }, 10s);
    saver.request();
    ASSERT_TRUE(eventually_holds(file.path(), "first"));
    state = "last";
    saver.request();  // waits for the 10 s interval...
  }  // ...but the saver's end writes it
  EXPECT_EQ(read_file(file.path()), "last");
}

TEST(ConfigSaver, FailedWriteKeepsTheSaverGoing) {
  TempDir dir;
  fs::path target = dir / "Velmora.json";
  fs::create_directories(target / "in-the-way");
  ConfigFile file(target);
  std::string state = "one";
  std::mutex state_mutex;
  ConfigSaver saver(file, [&] {
    std::lock_guard lock(state_mutex);
    return state;
  }, 20ms);
  set_log_threshold(40);
  std::string log = testing::capture_stderr([&] {
    saver.request();
    EXPECT_TRUE(testing::wait_for([&] { return saver.writes() > 0; }));
  });
  set_log_threshold(50);
  EXPECT_NE(log.find("ERROR:Datastore: Unable to save the configuration"), std::string::npos) << log;
  EXPECT_TRUE(fs::is_directory(target));

  fs::remove_all(target);
  {
    std::lock_guard lock(state_mutex);
    state = "two";
  }
  saver.request();
  EXPECT_TRUE(eventually_holds(target, "two"));
}

// A write that failed is tried again every check interval; a state refused
// for what it holds (too large to store) is tried again only when asked,
// since rebuilding the same text would only be refused again.
TEST(ConfigSaver, OnlyAFailureARetryMayClearIsRetried) {
  struct Case {
    ConfigSaver::Result first;
    bool retried;
  };
  for (const Case& c : {Case{ConfigSaver::Result::failed, true}, Case{ConfigSaver::Result::refused, false}}) {
    std::atomic<int> saves{0}, checks{0};
    ConfigSaver saver(
        [&] { return ++saves == 1 ? c.first : ConfigSaver::Result::saved; }, [&] { ++checks; }, 5ms, 10ms);
    set_log_threshold(40);
    saver.request();
    // Proof that the saver went on ticking: checks after the first save.
    for (int i = 0; i < 3000 && (saves.load() == 0 || checks.load() < 5); ++i) std::this_thread::sleep_for(5ms);
    const int checks_seen = checks.load();
    if (!c.retried) {
      for (int i = 0; i < 3000 && checks.load() < checks_seen + 5; ++i) std::this_thread::sleep_for(5ms);
      EXPECT_EQ(saves.load(), 1) << "a refused state is not rebuilt while nothing changes";
      EXPECT_FALSE(saver.saved());
      saver.request();
    }
    for (int i = 0; i < 3000 && saves.load() < 2; ++i) std::this_thread::sleep_for(5ms);
    set_log_threshold(50);
    EXPECT_EQ(saves.load(), 2) << static_cast<int>(c.first);
    EXPECT_TRUE(saver.wait_idle(30s));
    EXPECT_TRUE(saver.saved()) << static_cast<int>(c.first);
  }
}

TEST(ConfigSaver, ARequestIsToldTheResultOfTheWriteThatCarriedIt) {
  // The save blocks (like a lock held elsewhere) until released: the
  // requester is never the one who waits.
  std::mutex gate;
  std::unique_lock held(gate);
  std::atomic<bool> result{false};
  std::atomic<int> told{0}, good{0};
  ConfigSaver saver([&] {
    std::lock_guard pass(gate);
    return result.load() ? ConfigSaver::Result::saved : ConfigSaver::Result::failed;
  }, [] {}, 10ms);
  for (bool ok : {false, true}) {
    result = ok;
    saver.request([&, ok](bool saved) {
      ++told;
      if (saved == ok) ++good;
    });
    EXPECT_FALSE(saver.wait_idle(0ms)) << "the request is pending";
    if (held.owns_lock()) held.unlock();
    ASSERT_TRUE(saver.wait_idle(10s));
  }
  EXPECT_EQ(told, 2);
  EXPECT_EQ(good, 2);
}

TEST(ConfigSaver, BuilderFailureIsLoggedNotThrown) {
  TempDir dir;
  ConfigFile file(dir / "Velmora.json");
  bool fail = true;
  ConfigSaver saver(file, [&]() -> std::string {
    if (fail) throw std::runtime_error("no text");
    return "ok";
  }, 10s);
  EXPECT_FALSE(saver.save_now());
  fail = false;
  EXPECT_TRUE(saver.save_now());
  EXPECT_EQ(read_file(file.path()), "ok");
}

}  // namespace
}  // namespace velmora
