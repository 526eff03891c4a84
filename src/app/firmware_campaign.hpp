#pragma once
// A firmware campaign: the upgrade of many units followed to its end on one
// thread of its own. Each unit goes waiting -> downloading -> rebooting ->
// verifying -> complete, or ends failed or cancelled. An attempt that failed
// (command refused, no download, a unit that never came back) is tried again
// after a pause that doubles each time (10 s, 20 s, 40 s ...) until the retry
// budget is spent; a unit that came back with another version than the one
// sent is not tried again, it would fail the same way. Optional limits: an
// overall time limit (open units end failed "Timed out"), a number of
// failures after which no new unit starts, and a first wave of K units that
// must all complete before the others start.
//
// The campaign only asks its driver to start, follow or drop a unit's
// upgrade; the driver is the core (CoreCampaignDriver) or a test's fake.
// Observers hear every change of a row, on the campaign's thread.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/job_outcome.hpp"
#include "core/ruze_unit.hpp"

namespace velmora {

// refused: a resumed unit that failed the checks made before anything is
// sent; it is never sent anything.
enum class CampaignState { waiting, downloading, rebooting, verifying, complete, failed, cancelled, refused };
// "waiting", "downloading", ... as the report and the journal write them.
std::string_view campaign_state_name(CampaignState state);
std::optional<CampaignState> campaign_state_from_name(std::string_view name);
inline bool is_final(CampaignState s) {
  return s == CampaignState::complete || s == CampaignState::failed || s == CampaignState::cancelled ||
         s == CampaignState::refused;
}

inline constexpr const char* timed_out_text = "Timed out";
inline constexpr const char* never_came_back_text = "Unit did not come back after reboot";

// One unit of a campaign; copies are handed out to readers.
struct CampaignUnit {
  UnitPtr unit;
  std::string name, ip, mac, model, version_before, release, version_after;
  std::string listen_address;  // where the unit fetches its image
  CampaignState state = CampaignState::waiting;
  std::string text;   // the last status text
  int attempts = 0;   // update commands sent (or follow-ups after a resume)
  int allowed = 0;    // attempts allowed in all (set from the retries when 0)
  std::string started, ended;  // ISO 8601 local times, empty until then
  // Resumed while it was rebooting: follow it rather than send again.
  bool follow_only = false;
};

struct CampaignOptions {
  int retries = 2;
  std::chrono::milliseconds first_pause{10'000};  // doubles with each retry
  std::chrono::milliseconds time_limit{0};        // 0: none
  std::size_t stop_after_failures = 0;            // 0: never stop early
  std::size_t canary = 0;                         // units of the first wave
  // Units sent their image at the same time (queued or downloading); the
  // rest wait here, so a stop leaves them unsent. 0: no limit.
  std::size_t at_once = 0;
  // How long a unit may stay away after its reboot before the attempt counts as failed.
  std::chrono::milliseconds reboot_limit{std::chrono::minutes(5)};
  std::chrono::milliseconds tick{250};
};

class CampaignDriver {
 public:
  virtual ~CampaignDriver() = default;
  // Sends the unit the release: its status and upgrade phase follow from there.
  virtual void start(const UnitPtr& unit, const std::string& release, const std::string& listen_address) = 0;
  // Follows a unit that is rebooting into the release, without sending it again.
  virtual void follow(const UnitPtr& unit, const std::string& release) = 0;
  // Whether the unit's upgrade is still under way.
  virtual bool upgrading(const UnitPtr& unit) const = 0;
  // Ends the unit's upgrade without a result: its monitors stop.
  virtual void drop(const UnitPtr& unit) = 0;
  // Sets the unit's status text and how its work ended.
  virtual void set_status(const UnitPtr& unit, const std::string& text, JobOutcome outcome) = 0;
};

struct CampaignCounts {
  std::size_t waiting = 0, downloading = 0, rebooting = 0, verifying = 0, complete = 0, failed = 0, cancelled = 0,
              refused = 0;
  std::size_t open() const { return waiting + downloading + rebooting + verifying; }
};
CampaignCounts count_states(const std::vector<CampaignUnit>& rows);
// The pause before the try after `failed_attempts` failures: first, twice it, four times ...
std::chrono::milliseconds retry_pause(std::chrono::milliseconds first, int failed_attempts);
// "N complete, N failed, N cancelled", then ", N refused" when there are any.
std::string counts_line(const CampaignCounts& counts);

class FirmwareCampaign {
 public:
  using Observer = std::function<void(const CampaignUnit&)>;
  FirmwareCampaign(CampaignDriver& driver, std::vector<CampaignUnit> units, CampaignOptions options);
  ~FirmwareCampaign();
  FirmwareCampaign(const FirmwareCampaign&) = delete;
  FirmwareCampaign& operator=(const FirmwareCampaign&) = delete;

  // Before start(): called with every changed row, on the campaign's thread.
  void add_observer(Observer observer);
  void start();
  // A unit's status changed: look again now rather than at the next tick.
  void notify();
  void cancel(const std::string& ip);
  void cancel_all();
  // Failed units get a fresh retry budget and start again.
  void retry_failed();
  // Stops the campaign's thread where it is, ending no unit (the program
  // closes with the campaign open; its journal keeps it for a resume).
  void stop();

  bool done() const;
  bool wait_done(std::chrono::milliseconds limit) const;
  std::vector<CampaignUnit> rows() const;
  // Why the campaign ended before every unit was tried; empty otherwise.
  std::string stop_reason() const;

 private:
  using Clock = std::chrono::steady_clock;
  struct Track {
    Clock::time_point next_try{};
    Clock::time_point away_since{};  // when the reboot phase began
    bool in_wave = true;             // may start now (false: after the first wave)
    bool pausing = false;            // its last attempt failed; the next is due at next_try
    std::string failure;             // how that attempt ended
  };
  void run(std::stop_token stop);
  // One look at every unit; the changed rows are appended to `changed`.
  void step(Clock::time_point now, std::vector<CampaignUnit>& changed);
  void attempt_ended(std::size_t i, Clock::time_point now, std::vector<CampaignUnit>& changed);
  void end_unit(std::size_t i, CampaignState state, const std::string& text, JobOutcome outcome);
  void begin(std::size_t i, Clock::time_point now);
  void publish(const std::vector<CampaignUnit>& changed);

  CampaignDriver& driver_;
  CampaignOptions options_;
  std::vector<Observer> observers_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<CampaignUnit> units_;
  std::vector<Track> tracks_;
  Clock::time_point began_{};
  std::string stop_reason_;
  bool stopping_ = false;  // no new unit starts
  std::atomic<bool> woken_{false};
  bool done_ = false;
  std::jthread thread_;
};

}  // namespace velmora
