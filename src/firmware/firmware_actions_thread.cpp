#include "firmware/firmware_actions_thread.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "core/logging.hpp"
#include "firmware/upgrade_texts.hpp"
#include "machinery/worker.hpp"

namespace velmora {
namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;

namespace {
const Logger actions_log("FirmwareActionsThread");

}  // namespace

struct FirmwareActionsThread::Delivery {
  Delivery(asio::io_context& io, FirmwareJob j, std::string address)
      : job(std::move(j)), ip(std::move(address)), timer(io), socket(io) {}
  FirmwareJob job;
  std::string ip;
  asio::steady_timer timer;  // the command's deadline, then the one-second pauses
  tcp::socket socket;        // the update command's connection
  bool timed_out = false;
  bool ended = false;
  bool waiting = false;  // in the wait for the transfer (the timer paces it)
  // Enlisted with the job's attempt while the delivery runs.
  std::optional<firmware::AttemptPart> part;
  // Under progress_mutex_: what the server reported for this unit.
  bool complete = false;
  bool failed = false;          // a connection ended before the whole image
  std::uint64_t received = 0;   // bytes of the image the unit has
  std::string last_message;
};

FirmwareActionsThread::FirmwareActionsThread(JobQueue<FirmwareJob>& queue, DeliveryHooks hooks,
                                             DeliveryOptions options)
    : queue_(queue), hooks_(std::move(hooks)), options_(std::move(options)), work_(asio::make_work_guard(io_)) {}

FirmwareActionsThread::~FirmwareActionsThread() { close(); }

void FirmwareActionsThread::start() {
  std::lock_guard lock(close_mutex_);
  if (closed_ || delivery_thread_.joinable()) return;
  delivery_thread_ = std::jthread([this] {
    set_thread_name("FirmwareDelivery");
    for (;;) {
      try {
        io_.run();
        return;
      } catch (const std::exception& e) {
        actions_log.error(std::string("firmware delivery: ") + e.what());
      }
    }
  });
  taker_ = std::jthread([this](std::stop_token stop) {
    set_thread_name("FirmwareActionsThread");
    take_jobs(stop);
  });
}

void FirmwareActionsThread::take_jobs(std::stop_token stop) {
  while (!stop.stop_requested()) {
    std::optional<FirmwareJob> job = queue_.take(stop);
    if (!job) continue;
    {
      std::lock_guard lock(progress_mutex_);
      ++waiting_count_;
    }
    asio::post(io_, [this, job = std::move(*job)]() mutable {
      if (closing_) {
        for_attempt(job.attempt, [&] {
          if (job.unit && hooks_.set_status) hooks_.set_status(job.unit, cancelled_text, JobOutcome::cancelled);
        });
        queue_.task_done();
        return;
      }
      waiting_.push_back(std::move(job));
      pump();
    });
  }
}

void FirmwareActionsThread::pump() {
  if (closing_) return;
  std::size_t limit = hooks_.downloads_at_once ? hooks_.downloads_at_once() : 1;
  if (limit < 1) limit = 1;
  for (auto it = waiting_.begin(); it != waiting_.end() && flying_.size() < limit;) {
    // A unit already in flight waits for its first delivery to end.
    const UnitPtr& unit = it->unit;
    if (unit && flying_.count(unit->ip_address())) {
      ++it;
      continue;
    }
    FirmwareJob job = std::move(*it);
    it = waiting_.erase(it);
    {
      std::lock_guard lock(progress_mutex_);
      --waiting_count_;
    }
    begin(std::move(job));
  }
}

void FirmwareActionsThread::begin(FirmwareJob job) {
  UnitPtr unit = job.unit;
  if (!unit) {
    queue_.task_done();
    return;
  }
  if (job.attempt && !job.attempt->live()) {
    // Its attempt ended while it waited: nothing of it is left to do.
    queue_.task_done();
    return;
  }
  const std::string ip = unit->ip_address();
  if (!server_) {
    firmware::DownloadEvents events{
        [this](const std::string& client, const std::string& message) { note_progress(client, message); },
        [this](const std::string& client) { note_upgrading(client); },
        [this](const std::string& client, std::uint64_t bytes) { note_received(client, bytes); },
        [this](const std::string& client) { note_failed(client); }};
    server_ = std::make_unique<firmware::ImageServer>(std::move(events), options_.server_port);
  }
  try {
    // Only the address the unit is told is listened on. One that cannot be
    // opened ends the unit with that error at once: it could never fetch.
    if (job.listen_address.empty()) throw std::runtime_error("no address to serve the firmware of " + ip + " from");
    if (auto error = server_->listen(job.listen_address)) throw std::runtime_error(*error);
  } catch (const std::exception& e) {
    actions_log.error(std::string("The firmware server could not listen: ") + e.what());
    for_attempt(job.attempt, [&] {
      if (hooks_.set_status)
        hooks_.set_status(unit, firmware::error_starting_server_prefix + std::string(e.what()), JobOutcome::failed);
      if (hooks_.remove_upgrading_unit) hooks_.remove_upgrading_unit(unit);
    });
    if (flying_.empty()) server_.reset();
    queue_.task_done();
    return;
  }
  server_->serve(ip, job.image_path);
  auto delivery = std::make_shared<Delivery>(io_, std::move(job), ip);
  {
    std::lock_guard lock(progress_mutex_);
    reporting_[ip] = delivery;
    ++in_flight_;
    peak_in_flight_ = std::max(peak_in_flight_, in_flight_);
  }
  flying_[ip] = delivery;
  // Ending the attempt ends this delivery, on this worker's thread.
  delivery->part.emplace(delivery->job.attempt, [this, weak = std::weak_ptr<Delivery>(delivery)] {
    asio::post(io_, [this, weak] {
      if (auto d = weak.lock()) stop_delivery(d);
    });
  });
  if (delivery->job.attempt && !delivery->part->enlisted()) {
    finish(delivery);
    return;
  }
  asio::co_spawn(io_, deliver(delivery), [this, delivery](std::exception_ptr error) {
    if (!error) return;
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      actions_log.error("Error sending firmware to " + delivery->ip + ": " + e.what());
    }
    if (!delivery->ended && !closing_) finish(delivery);
  });
}

FirmwareActionsThread::Awaitable FirmwareActionsThread::deliver(std::shared_ptr<Delivery> d) {
  const UnitPtr unit = d->job.unit;
  const firmware::AttemptPtr attempt = d->job.attempt;
  auto say = [&](const std::string& text, JobOutcome outcome) {
    for_attempt(attempt, [&] {
      if (hooks_.set_status) hooks_.set_status(unit, text, outcome);
    });
  };
  auto give_up = [&] {
    for_attempt(attempt, [&] {
      if (hooks_.remove_upgrading_unit) hooks_.remove_upgrading_unit(unit);
    });
  };
  say(firmware::commanding_unit, JobOutcome::pending);
  std::optional<std::string> error = co_await command_unit(*d, d->job.listen_address);
  if (closing_ || d->ended) co_return;
  if (error) {
    say(firmware::failed_to_connect_prefix + *error, JobOutcome::failed);
    finish(d);
    give_up();
    co_return;
  }
  // Ends once the unit has the whole image, at once when its download
  // broke off, or after `quiet_pauses` pauses in a row in which it received
  // nothing and no new progress message came.
  int counter = 0;
  std::string remembered;
  std::uint64_t seen = 0;
  bool complete = false;
  d->waiting = true;
  for (;;) {
    ++counter;
    {
      std::lock_guard lock(progress_mutex_);
      complete = d->complete;
      if (complete || d->failed) break;
      if (d->last_message != remembered || d->received != seen) {
        remembered = d->last_message;
        seen = d->received;
        counter = 0;
      }
    }
    error_code ec;
    d->timer.expires_after(options_.pause);
    co_await d->timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    if (closing_ || d->ended) co_return;
    if (counter >= options_.quiet_pauses) break;
  }
  finish(d, complete);
  if (complete) co_return;  // the unit shows "Waiting for reboot" already
  say(firmware::unable_to_download, JobOutcome::failed);
  give_up();
}

asio::awaitable<std::optional<std::string>> FirmwareActionsThread::command_unit(Delivery& d,
                                                                              const std::string& listen) {
  error_code ec;
  auto address = asio::ip::make_address_v4(d.ip, ec);
  if (ec) co_return "illegal IP address string passed to inet_aton";
  d.socket.open(tcp::v4(), ec);
  if (ec) co_return ec.message();
  // One limit for the connect and the write: a unit that takes neither is gone.
  auto arm = [&d, this] {
    d.timed_out = false;
    d.timer.expires_after(options_.connect_limit);
    d.timer.async_wait([&d](const error_code& wait_ec) {
      if (wait_ec) return;
      d.timed_out = true;
      error_code ignored;
      d.socket.cancel(ignored);
    });
  };
  std::optional<std::string> failure;
  arm();
  co_await d.socket.async_connect(tcp::endpoint(address, options_.command_port),
                                  asio::redirect_error(asio::use_awaitable, ec));
  if (!ec && !d.timed_out) {
    std::string command = "setSettings:updateUnit:" + listen;
    co_await asio::async_write(d.socket, asio::buffer(command), asio::redirect_error(asio::use_awaitable, ec));
  }
  d.timer.cancel();
  if (d.timed_out) failure = "timed out";
  else if (ec) failure = ec.message();
  error_code ignored;
  d.socket.shutdown(tcp::socket::shutdown_both, ignored);
  d.socket.close(ignored);
  co_return failure;
}

void FirmwareActionsThread::finish(const std::shared_ptr<Delivery>& d, bool complete) {
  if (d->ended) return;
  d->ended = true;
  d->part.reset();
  if (server_) {
    server_->withdraw(d->ip);
    // A download that failed or was stopped goes on no more in the background.
    if (!complete) server_->cut(d->ip);
  }
  {
    std::lock_guard lock(progress_mutex_);
    if (auto it = reporting_.find(d->ip); it != reporting_.end() && it->second == d) reporting_.erase(it);
    --in_flight_;
  }
  if (auto it = flying_.find(d->ip); it != flying_.end() && it->second == d) flying_.erase(it);
  if (flying_.empty() && server_) {
    // Transfers still under way (a unit that stalled, a stray client) finish.
    server_->on_shutdown();
    retiring_.push_back(std::move(server_));
  }
  std::erase_if(retiring_, [](const std::unique_ptr<firmware::ImageServer>& s) { return s->finished(); });
  queue_.task_done();
  pump();
}

void FirmwareActionsThread::stop_delivery(const std::shared_ptr<Delivery>& d) {
  if (d->ended || closing_) return;
  error_code ignored;
  d->timer.cancel();
  d->socket.cancel(ignored);
  finish(d);
}

FirmwareActionsThread::Delivery* FirmwareActionsThread::reported(const std::string& ip) {
  // Only the unit itself: another host's download is no unit's progress.
  if (auto it = reporting_.find(ip); it != reporting_.end()) return it->second.get();
  return nullptr;
}

void FirmwareActionsThread::note_progress(const std::string& ip, const std::string& message) {
  firmware::AttemptPtr attempt;
  {
    std::lock_guard lock(progress_mutex_);
    Delivery* d = reported(ip);
    if (!d) return;  // no unit in flight there: nobody's progress
    d->last_message = message;
    attempt = d->job.attempt;
  }
  for_attempt(attempt, [&] {
    if (hooks_.events.progress) hooks_.events.progress(ip, message);
  });
}

void FirmwareActionsThread::note_upgrading(const std::string& ip) {
  firmware::AttemptPtr attempt;
  {
    std::lock_guard lock(progress_mutex_);
    Delivery* d = reported(ip);
    if (!d) return;
    d->complete = true;
    attempt = d->job.attempt;
  }
  for_attempt(attempt, [&] {
    if (hooks_.events.upgrading) hooks_.events.upgrading(ip);
  });
}

void FirmwareActionsThread::note_received(const std::string& ip, std::uint64_t bytes) {
  std::lock_guard lock(progress_mutex_);
  if (Delivery* d = reported(ip)) d->received = bytes;
}

void FirmwareActionsThread::note_failed(const std::string& ip) {
  std::shared_ptr<Delivery> failed;
  {
    std::lock_guard lock(progress_mutex_);
    auto it = reporting_.find(ip);
    if (it == reporting_.end()) return;
    it->second->failed = true;
    failed = it->second;
  }
  // The wait ends now rather than at its next pause.
  asio::post(io_, [weak = std::weak_ptr<Delivery>(failed)] {
    if (auto d = weak.lock(); d && d->waiting && !d->ended) d->timer.cancel();
  });
}

FirmwareActionsThread::Figures FirmwareActionsThread::figures() const {
  std::lock_guard lock(progress_mutex_);
  return {in_flight_, peak_in_flight_, waiting_count_};
}

void FirmwareActionsThread::close() {
  {
    std::lock_guard lock(close_mutex_);
    if (closed_) return;
    closed_ = true;
  }
  if (taker_.joinable()) {
    taker_.request_stop();
    taker_.join();
  }
  if (!delivery_thread_.joinable()) return;
  asio::post(io_, [this] {
    closing_ = true;
    // Every unit this worker still holds, fetching or waiting its turn,
    // ends cancelled: its delivery never completes now.
    auto cancel = [this](const FirmwareJob& job) {
      for_attempt(job.attempt, [&] {
        if (job.unit && hooks_.set_status) hooks_.set_status(job.unit, cancelled_text, JobOutcome::cancelled);
      });
      queue_.task_done();
    };
    for (auto& [ip, d] : flying_) {
      d->ended = true;
      d->part.reset();
      error_code ignored;
      d->timer.cancel();
      d->socket.cancel(ignored);
      cancel(d->job);
    }
    for (const auto& job : waiting_) cancel(job);
    flying_.clear();
    waiting_.clear();
    {
      std::lock_guard lock(progress_mutex_);
      reporting_.clear();
      in_flight_ = 0;
      waiting_count_ = 0;
    }
    if (server_) server_->stop_now();
    server_.reset();
    for (auto& s : retiring_) s->stop_now();
    retiring_.clear();
  });
  // The cancelled waits end at once; the thread ends when nothing is left.
  work_.reset();
  delivery_thread_.join();
}

}  // namespace velmora
