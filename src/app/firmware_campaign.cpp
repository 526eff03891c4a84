/*
 * Runs the upgrades of many units as a state machine that one thread looks at on every tick or
 * wake. Each look in step() settles the attempts under way, then decides whether more may start,
 * then starts them, and finally tests whether anything is open. Units, tracks and the stopping
 * flags are shared under one mutex, while changed rows are copied out and published after it is
 * released. The driver does the sending and following; its results come back through the unit's
 * own fields.
 */
#include "app/firmware_campaign.hpp"

#include <algorithm>

#include "core/local_date_time.hpp"
#include "core/preferences.hpp"
#include "firmware/upgrade_texts.hpp"

namespace velmora {
namespace {

// Indexed by the value of CampaignState, so the order must match the enum. The names are also
// parsed back, so renaming one makes text written earlier unreadable.
constexpr std::string_view state_names[] = {"waiting", "downloading", "rebooting", "verifying",
                                            "complete", "failed", "cancelled", "refused"};

// With its offset from UTC: reports are read elsewhere and later.
std::string now_text() { return zoned_iso_now(); }

// The phase the unit's own fields show while its upgrade is under way.
CampaignState phase_of(const UnitPtr& unit) {
  return unit->read([](const RUZEUnitData& d) {
    // The upgrade phase is tested before the status text, so a queued text counts only when no
    // reboot is under way. The field value rebooting is shown as verifying, and waiting_for_reboot
    // as rebooting.
    if (d.upgrade_status == firmware::rebooting) return CampaignState::verifying;
    if (d.upgrade_status == firmware::waiting_for_reboot) return CampaignState::rebooting;
    if (d.status == firmware::unit_queued_for_update) return CampaignState::waiting;
    return CampaignState::downloading;
  });
}

// Failures that another try would only repeat.
bool worth_retrying(const std::string& text) {
  return text != firmware::swver_mismatch && text != firmware::firmware_file_missing;
}

}  // namespace

std::string_view campaign_state_name(CampaignState state) { return state_names[static_cast<int>(state)]; }

std::optional<CampaignState> campaign_state_from_name(std::string_view name) {
  for (std::size_t i = 0; i < std::size(state_names); ++i)
    if (state_names[i] == name) return static_cast<CampaignState>(i);
  return std::nullopt;
}

CampaignCounts count_states(const std::vector<CampaignUnit>& rows) {
  CampaignCounts c;
  for (const auto& r : rows) {
    switch (r.state) {
      case CampaignState::waiting: ++c.waiting; break;
      case CampaignState::downloading: ++c.downloading; break;
      case CampaignState::rebooting: ++c.rebooting; break;
      case CampaignState::verifying: ++c.verifying; break;
      case CampaignState::complete: ++c.complete; break;
      case CampaignState::failed: ++c.failed; break;
      case CampaignState::cancelled: ++c.cancelled; break;
      case CampaignState::refused: ++c.refused; break;
    }
  }
  return c;
}

// Doubles by shifting: with a first pause of 10 s, failure 1 gives 10 s and failure 3 gives 10 x 4
// = 40 s. The shift is held between 0 and 20, so a zero count still gives the first pause and a
// large one cannot overflow the shift.
std::chrono::milliseconds retry_pause(std::chrono::milliseconds first, int failed_attempts) {
  return first * (1LL << std::clamp(failed_attempts - 1, 0, 20));
}

std::string counts_line(const CampaignCounts& c) {
  return std::to_string(c.complete) + " complete, " + std::to_string(c.failed) + " failed, " +
         std::to_string(c.cancelled) + " cancelled" +
         (c.refused ? ", " + std::to_string(c.refused) + " refused" : std::string());
}

FirmwareCampaign::FirmwareCampaign(CampaignDriver& driver, std::vector<CampaignUnit> units, CampaignOptions options)
    : driver_(driver), options_(options), units_(std::move(units)), tracks_(units_.size()) {
  options_.retries = std::clamp(options_.retries, 0, firmware_most_retries);
  for (std::size_t i = 0; i < units_.size(); ++i) {
    CampaignUnit& u = units_[i];
    // A budget already set is kept, so a resume grants no extra tries. A new row with 2 retries
    // gets 0 + 2 + 1 = 3 attempts.
    if (u.allowed <= 0) u.allowed = u.attempts + options_.retries + 1;
    // A resumed unit whose attempt was cut short starts again if its budget allows.
    if (!is_final(u.state) && u.attempts > 0 && !u.follow_only) {
      // Marked as pausing with next_try left at its default, so it counts as a retry that is
      // already due. With 1 of 3 attempts used it waits; with 3 of 3 it is failed.
      u.state = u.attempts < u.allowed ? CampaignState::waiting : CampaignState::failed;
      tracks_[i].pausing = true;
    }
    // One that was rebooting is followed at the first look.
    if (u.follow_only) tracks_[i].pausing = !is_final(u.state);
  }
  // The first wave: the first K units not yet ended.
  if (options_.canary > 0) {
    std::size_t taken = 0;
    for (std::size_t i = 0; i < units_.size(); ++i) {
      // Ended rows take no place: with a wave of 2 and the first row complete, rows two and three
      // form the wave.
      if (is_final(units_[i].state)) continue;
      tracks_[i].in_wave = taken < options_.canary;
      if (tracks_[i].in_wave) ++taken;
    }
  }
}

FirmwareCampaign::~FirmwareCampaign() { stop(); }

void FirmwareCampaign::stop() {
  // Does nothing before start() or on a second call, so the destructor can always call it. It must
  // not run on the campaign's own thread, which cannot join itself, nor with mutex_ held, which
  // the thread needs to leave its loop.
  if (thread_.joinable()) {
    thread_.request_stop();
    notify();
    thread_.join();
  }
}

// The list has no lock and the campaign's thread reads it, hence the rule to add observers before
// start().
void FirmwareCampaign::add_observer(Observer observer) { observers_.push_back(std::move(observer)); }

void FirmwareCampaign::start() {
  began_ = Clock::now();
  thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
}

void FirmwareCampaign::notify() {
  // Without the lock: the driver's own status updates call this from inside
  // a look. A wake that slips past the wait costs at most one tick.
  woken_.store(true);
  changed_.notify_all();
}

void FirmwareCampaign::run(std::stop_token stop) {
  std::vector<CampaignUnit> changed;
  // The loop goes on after the campaign is done, with step() returning at once, so retry_failed()
  // can revive it without a new thread.
  while (!stop.stop_requested()) {
    {
      std::unique_lock lock(mutex_);
      step(Clock::now(), changed);
    }
    // Outside the lock, so an observer may call rows() or done() without deadlock.
    publish(changed);
    changed.clear();
    changed_.notify_all();  // wait_done looks again
    std::unique_lock lock(mutex_);
    // A wake that came during the look has left woken_ set, so this returns at once and the next
    // look follows.
    changed_.wait_for(lock, options_.tick, [&] { return woken_.load() || stop.stop_requested(); });
    woken_.store(false);
  }
}

// cancel() also calls this, on its caller's thread, so an observer must cope with calls from more
// than one thread.
void FirmwareCampaign::publish(const std::vector<CampaignUnit>& changed) {
  for (const auto& row : changed)
    for (const auto& o : observers_) o(row);
}

// Expects mutex_ to be held and leaves it to the caller to add the row to the changed ones. A row
// without a unit is ended in the campaign only.
void FirmwareCampaign::end_unit(std::size_t i, CampaignState state, const std::string& text, JobOutcome outcome) {
  CampaignUnit& u = units_[i];
  u.state = state;
  u.text = text;
  u.ended = now_text();
  if (u.unit) driver_.set_status(u.unit, text, outcome);
}

void FirmwareCampaign::begin(std::size_t i, Clock::time_point now) {
  CampaignUnit& u = units_[i];
  if (u.started.empty()) u.started = now_text();
  // A followed unit enters verifying directly, so step() sees no change into the reboot phase; its
  // reboot limit counts from this moment.
  tracks_[i].away_since = now;
  tracks_[i].pausing = false;
  if (u.follow_only) {
    // The attempt under way when the campaign stopped goes on: no new one.
    u.follow_only = false;
    // A unit with no attempts is passed over by the look at units under way, so a follow-up counts
    // as at least one.
    if (u.attempts == 0) u.attempts = 1;
    driver_.follow(u.unit, u.release);
    u.state = CampaignState::verifying;
  } else {
    ++u.attempts;
    driver_.start(u.unit, u.release, u.listen_address);
    u.state = CampaignState::waiting;
  }
  u.text = u.unit->status();
}

// Settles a finished attempt from the outcome and text left on the unit: complete, failed for
// good, or paused for another try. With 3 attempts allowed, the first failure gives "Retrying (2
// of 3) in 10 s", the second waits 20 s, and the third ends the unit.
void FirmwareCampaign::attempt_ended(std::size_t i, Clock::time_point now, std::vector<CampaignUnit>& changed) {
  CampaignUnit& u = units_[i];
  const auto [outcome, text, version] = u.unit->read([](const RUZEUnitData& d) {
    return std::tuple(d.outcome, d.status, d.software_version);
  });
  if (outcome == JobOutcome::ok) {
    u.version_after = version;
    u.state = CampaignState::complete;
    u.text = text;
    u.ended = now_text();
  } else if (!worth_retrying(text) || u.attempts >= u.allowed || stopping_) {
    // Here the unit did come back and report a version, so the report can show which one.
    if (text == firmware::swver_mismatch) u.version_after = version;
    u.state = CampaignState::failed;
    u.text = text;
    u.ended = now_text();
  } else {
    const auto pause = retry_pause(options_.first_pause, u.attempts);
    tracks_[i].next_try = now + pause;
    tracks_[i].pausing = true;
    // Kept apart because the retry text replaces the unit's status; if the campaign stops during
    // the pause, this is the reason the row ends with.
    tracks_[i].failure = text;
    u.state = CampaignState::waiting;
    const long long seconds = std::chrono::duration_cast<std::chrono::seconds>(pause).count();
    u.text = "Retrying (" + std::to_string(u.attempts + 1) + " of " + std::to_string(u.allowed) + ") in " +
             std::to_string(seconds) + " s";
    driver_.set_status(u.unit, u.text, JobOutcome::pending);
  }
  changed.push_back(u);
}

// Called with mutex_ held. The order matters: attempts are settled first, so their failures count
// in the same look before any new unit starts.
void FirmwareCampaign::step(Clock::time_point now, std::vector<CampaignUnit>& changed) {
  if (done_) return;
  // The overall limit ends everything still open.
  if (options_.time_limit.count() > 0 && now - began_ >= options_.time_limit) {
    for (std::size_t i = 0; i < units_.size(); ++i) {
      if (is_final(units_[i].state)) continue;
      // Every part of its attempt stops before its last text.
      if (units_[i].unit && units_[i].attempts > 0) driver_.drop(units_[i].unit);
      end_unit(i, CampaignState::failed, timed_out_text, JobOutcome::failed);
      changed.push_back(units_[i]);
    }
    stop_reason_ = timed_out_text;
    done_ = true;
    return;
  }
  // Units under way: has the attempt ended, has the phase moved on?
  for (std::size_t i = 0; i < units_.size(); ++i) {
    CampaignUnit& u = units_[i];
    if (is_final(u.state) || u.attempts == 0 || !u.unit || tracks_[i].pausing) continue;
    if (!driver_.upgrading(u.unit)) {
      attempt_ended(i, now, changed);
      continue;
    }
    const CampaignState phase = phase_of(u.unit);
    const bool away = phase == CampaignState::rebooting || phase == CampaignState::verifying;
    // Set only on entering the reboot phase, not between rebooting and verifying, so one limit
    // covers both. With 5 minutes, a unit away from second 60 that moves on at second 90 fails at
    // second 360.
    if (away && u.state != CampaignState::rebooting && u.state != CampaignState::verifying)
      tracks_[i].away_since = now;
    if (away && now - tracks_[i].away_since >= options_.reboot_limit) {
      // The monitors stop; the unit is tried again like any failed attempt.
      driver_.drop(u.unit);
      // Must come before attempt_ended(), which reads the outcome and text from the unit.
      driver_.set_status(u.unit, never_came_back_text, JobOutcome::failed);
      attempt_ended(i, now, changed);
      continue;
    }
    std::string text = u.unit->status();
    if (phase != u.state || text != u.text) {
      u.state = phase;
      u.text = std::move(text);
      changed.push_back(u);
    }
  }
  // Failures, and the first wave's verdict, decide whether more may start.
  const CampaignCounts counts = count_states(units_);
  // Only failed rows count, not cancelled or refused ones, and rows that had failed before a
  // resume are included.
  if (!stopping_ && options_.stop_after_failures > 0 && counts.failed >= options_.stop_after_failures) {
    stopping_ = true;
    stop_reason_ = "Stopped after " + std::to_string(counts.failed) + (counts.failed == 1 ? " failure" : " failures");
  }
  // held means that open units wait behind the first wave. Without a wave every track is in it, so
  // held stays false and the verdict is skipped.
  bool wave_open = false, wave_failed = false, held = false;
  for (std::size_t i = 0; i < units_.size(); ++i) {
    if (!tracks_[i].in_wave) {
      held = held || !is_final(units_[i].state);
      continue;
    }
    if (!is_final(units_[i].state)) wave_open = true;
    else if (units_[i].state != CampaignState::complete && options_.canary > 0) wave_failed = true;
  }
  if (held && !wave_open && !stopping_) {
    if (wave_failed) {
      stopping_ = true;
      stop_reason_ = "The first " + std::to_string(options_.canary) +
                     (options_.canary == 1 ? " unit" : " units") + " did not all complete; the others were not started";
    } else {
      // The wave has completed, so the remaining units may start in this same look.
      for (auto& t : tracks_) t.in_wave = true;
    }
  }
  // Start what may start; once stopping, what has not begun is cancelled and
  // a unit waiting for its retry keeps its failure.
  std::size_t sending = 0;
  for (std::size_t i = 0; i < units_.size(); ++i) {
    const CampaignState s = units_[i].state;
    if (units_[i].attempts > 0 && !tracks_[i].pausing && (s == CampaignState::waiting || s == CampaignState::downloading))
      ++sending;
  }
  for (std::size_t i = 0; i < units_.size(); ++i) {
    CampaignUnit& u = units_[i];
    if ((u.state != CampaignState::waiting && !u.follow_only) || is_final(u.state) || !u.unit) continue;
    if (u.attempts > 0 && !tracks_[i].pausing) continue;  // queued in the core
    if (stopping_) {
      // A resumed row may have no saved failure; its present text is used then.
      if (u.attempts == 0) end_unit(i, CampaignState::cancelled, "Not started: " + stop_reason_, JobOutcome::cancelled);
      else end_unit(i, CampaignState::failed, tracks_[i].failure.empty() ? u.text : tracks_[i].failure,
                    JobOutcome::failed);
      changed.push_back(u);
      continue;
    }
    if (!tracks_[i].in_wave || tracks_[i].next_try > now) continue;
    // Following sends no image, so it neither waits for a place nor takes one. With at_once 2 and
    // two units sending, a third stays waiting until a later look.
    if (!u.follow_only && options_.at_once > 0 && sending >= options_.at_once) continue;
    if (!u.follow_only) ++sending;
    begin(i, now);
    changed.push_back(u);
  }
  if (count_states(units_).open() == 0) done_ = true;
}

void FirmwareCampaign::cancel(const std::string& ip) {
  std::vector<CampaignUnit> changed;
  {
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < units_.size(); ++i) {
      CampaignUnit& u = units_[i];
      if (u.ip != ip || is_final(u.state)) continue;
      // Dropped first, so the upgrade's monitors cannot write over the cancelled text.
      if (u.unit && u.attempts > 0) driver_.drop(u.unit);
      end_unit(i, CampaignState::cancelled, cancelled_text, JobOutcome::cancelled);
      changed.push_back(u);
    }
    if (count_states(units_).open() == 0) done_ = true;
  }
  publish(changed);
}

void FirmwareCampaign::cancel_all() {
  std::vector<std::string> open;
  {
    // The addresses are gathered first because cancel() takes the same lock, which is not
    // recursive. Setting stopping_ under this lock keeps the thread from starting a unit between
    // the calls.
    std::lock_guard lock(mutex_);
    for (const auto& u : units_)
      if (!is_final(u.state)) open.push_back(u.ip);
    stopping_ = true;
    if (stop_reason_.empty()) stop_reason_ = cancelled_text;
  }
  for (const auto& ip : open) cancel(ip);
}

void FirmwareCampaign::retry_failed() {
  {
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < units_.size(); ++i) {
      CampaignUnit& u = units_[i];
      // Cancelled and refused rows stay ended, and so does a failed one with no unit to send to.
      if (u.state != CampaignState::failed || !u.unit) continue;
      u.state = CampaignState::waiting;
      // The budget is a running total: after 3 attempts with 2 retries it becomes 3 + 2 + 1 = 6,
      // and the text reads "Retrying (4 of 6)".
      u.allowed = u.attempts + options_.retries + 1;
      u.ended.clear();
      // Marked as a due retry, so the next look starts it.
      u.text = "Retrying (" + std::to_string(u.attempts + 1) + " of " + std::to_string(u.allowed) + ") in 0 s";
      tracks_[i].next_try = {};
      tracks_[i].pausing = true;
      // Lets the unit start at once even if it stood behind the first wave.
      tracks_[i].in_wave = true;
    }
    stopping_ = false;
    stop_reason_.clear();
    done_ = false;
    began_ = Clock::now();  // the time limit counts afresh
    woken_.store(true);
  }
  changed_.notify_all();
}

bool FirmwareCampaign::done() const {
  std::lock_guard lock(mutex_);
  return done_;
}

bool FirmwareCampaign::wait_done(std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  // Returns done_ as it is when the limit runs out, so false means that units are still open.
  return changed_.wait_for(lock, limit, [&] { return done_; });
}

std::vector<CampaignUnit> FirmwareCampaign::rows() const {
  std::lock_guard lock(mutex_);
  // The rows are copies taken under the lock, but their unit pointers still lead to the live
  // units.
  return units_;
}

std::string FirmwareCampaign::stop_reason() const {
  std::lock_guard lock(mutex_);
  return stop_reason_;
}

}  // namespace velmora
