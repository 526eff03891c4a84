/*
 * Runs tasks as coroutines on a shared io_context, one at a time per lane and with a limit on how
 * many hold a place. An entry waits in its lane, the lane's head goes to ready_, schedule() gives
 * it a session and launch() spawns it; finished() then frees the lane and the place and schedules
 * again. State changes and schedule() happen under mutex_, while launch() comes after the unlock,
 * so sessions and callbacks can call back into the port without deadlock.
 */
#include "unit/command_port.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/strand.hpp>
#include <exception>

#include "machinery/worker.hpp"
#include "core/logging.hpp"

namespace velmora {
namespace asio = boost::asio;
namespace {
const Logger port_log("APIActionsThread");
}

// The work guard keeps run() from returning while there is nothing to do. A limit of 0 becomes 1,
// since with 0 places schedule() could never start a task.
CommandPort::CommandPort(CommandPortOptions options)
    : port_(options.port),
      timeouts_(options.timeouts),
      max_connections_(std::max<std::size_t>(1, options.max_connections)),
      work_(asio::make_work_guard(io_)) {
  int n = std::max(1, options.threads);
  for (int i = 0; i < n; ++i)
    threads_.emplace_back([this] {
      set_thread_name("APIActionsThread");
      // An exception leaves run() without stopping the context, so the thread can simply call it
      // again; a normal return means no work is left and ends the thread.
      for (;;) {
        try {
          io_.run();
          return;
        } catch (const std::exception& e) {
          // A job's own failures never get here; keep serving the others.
          port_log.error(std::string("command port: ") + e.what());
        }
      }
    });
}

CommandPort::~CommandPort() { close(); }

int CommandPort::port() const {
  std::lock_guard lock(mutex_);
  return port_;
}

CommandPort::Figures CommandPort::figures() const {
  std::lock_guard lock(mutex_);
  Figures f;
  f.running = holding_.size();
  f.waiting = waiting_count_;
  f.open_sockets = open_sockets_.load();
  f.peak_sockets = peak_sockets_.load();
  f.peak_running = peak_running_;
  return f;
}

void CommandPort::submit(const std::string& key, Task task, Done done, bool apart) {
  std::vector<Start> starts;
  std::vector<std::shared_ptr<CommandSession>> grants;
  {
    std::unique_lock lock(mutex_);
    if (closed_) {
      lock.unlock();
      if (done) done();
      return;
    }
    Entry entry{next_seq_++, std::move(task), std::move(done)};
    // A task apart gets a lane of its own, so it waits for nobody's turn.
    std::string lane_key = apart ? "\n" + std::to_string(entry.seq) : key;
    Lane& lane = lanes_[lane_key];
    // Only the head of an idle lane belongs in ready_. With one place, let entries 0 and 1 go to
    // unit A and 2 to unit B: 0 starts, 1 stays in its lane and 2 enters ready_. When 0 finishes,
    // 1 enters too and, having the lower number, starts before 2.
    if (!lane.running && lane.waiting.empty()) ready_.emplace(entry.seq, lane_key);
    lane.waiting.push_back(std::move(entry));
    ++waiting_count_;
    schedule(starts, grants);
  }
  launch(starts, grants);
}

void CommandPort::schedule(std::vector<Start>& starts, std::vector<std::shared_ptr<CommandSession>>& grants) {
  while (holding_.size() < max_connections_ && !closed_) {
    // Paused tasks come back before new ones start: they are older.
    if (!returning_.empty()) {
      auto session = std::move(returning_.front());
      returning_.pop_front();
      holding_.insert(session.get());
      grants.push_back(std::move(session));
      continue;
    }
    if (ready_.empty()) break;
    // This copies the pair, because the erase below destroys the element in the set.
    auto [seq, key] = *ready_.begin();
    ready_.erase(ready_.begin());
    Lane& lane = lanes_[key];
    Start start{key, std::move(lane.waiting.front()), nullptr};
    lane.waiting.pop_front();
    lane.running = true;
    --waiting_count_;
    CommandSession::Hooks hooks;
    hooks.release_place = [this](const std::shared_ptr<CommandSession>& s) { release_place(s); };
    hooks.request_place = [this](const std::shared_ptr<CommandSession>& s) { request_place(s); };
    hooks.sockets = [this](int delta) {
      long now = open_sockets_.fetch_add(delta) + delta;
      // Both threads may get here at once. A failed exchange reloads peak, so the loop ends when
      // this value is stored or an equal or higher one is already there.
      long peak = peak_sockets_.load();
      while (now > peak && !peak_sockets_.compare_exchange_weak(peak, now)) {
      }
    };
    // The port is read at the start, not at submission, so a waiting task picks up the one set by
    // replace(). The strand keeps the steps of one session from overlapping although several
    // threads may serve io_.
    start.session = std::make_shared<CommandSession>(asio::make_strand(io_), port_, timeouts_, std::move(hooks));
    running_.insert(start.session);
    holding_.insert(start.session.get());
    peak_running_ = std::max(peak_running_, holding_.size());
    starts.push_back(std::move(start));
  }
}

void CommandPort::launch(std::vector<Start>& starts, std::vector<std::shared_ptr<CommandSession>>& grants) {
  for (auto& session : grants) session->place_granted();
  for (auto& start : starts) {
    auto session = start.session;
    Task task = std::move(start.entry.task);
    Done done = std::move(start.entry.done);
    std::string key = start.key;
    // The coroutine's closure owns the task and the session, so both outlive every suspension.
    asio::co_spawn(
        session->strand(),
        [session, task = std::move(task)]() -> asio::awaitable<void> { co_await task(*session); },
        [this, session, key, done = std::move(done)](std::exception_ptr error) {
          if (error) {
            try {
              std::rethrow_exception(error);
            } catch (const std::exception& e) {
              port_log.error(std::string("job failed: ") + e.what());
            } catch (...) {
              port_log.error("job failed");
            }
          }
          session->close();
          // The lane and the place are given up before done runs, so a caller woken by done no
          // longer finds this task in the figures.
          finished(key, session);
          if (done) done();
        });
  }
}

void CommandPort::finished(const std::string& key, const std::shared_ptr<CommandSession>& session) {
  std::vector<Start> starts;
  std::vector<std::shared_ptr<CommandSession>> grants;
  {
    std::lock_guard lock(mutex_);
    // A task can end while holding a place, while paused or while queued to return, so it is
    // removed from all three collections; erasing an absent entry does nothing.
    running_.erase(session);
    holding_.erase(session.get());
    std::erase(returning_, session);
    auto it = lanes_.find(key);
    if (it != lanes_.end()) {
      it->second.running = false;
      // Dropping empty lanes keeps the map from growing with every address and every task apart.
      if (it->second.waiting.empty()) lanes_.erase(it);
      else ready_.emplace(it->second.waiting.front().seq, key);
    }
    schedule(starts, grants);
  }
  launch(starts, grants);
}

// Frees the place only. The lane stays marked as running, so later tasks of the same unit still
// wait for the paused one.
void CommandPort::release_place(const std::shared_ptr<CommandSession>& session) {
  std::vector<Start> starts;
  std::vector<std::shared_ptr<CommandSession>> grants;
  {
    std::lock_guard lock(mutex_);
    holding_.erase(session.get());
    schedule(starts, grants);
  }
  launch(starts, grants);
}

// Joins the queue of returning tasks; schedule() grants the place at once if one is free,
// otherwise when another task gives its own up.
void CommandPort::request_place(const std::shared_ptr<CommandSession>& session) {
  std::vector<Start> starts;
  std::vector<std::shared_ptr<CommandSession>> grants;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;  // the session was cancelled with the rest
    returning_.push_back(session);
    schedule(starts, grants);
  }
  launch(starts, grants);
}

void CommandPort::replace(int port, std::size_t max_connections) {
  std::vector<std::shared_ptr<CommandSession>> cancel;
  std::vector<Start> starts;
  std::vector<std::shared_ptr<CommandSession>> grants;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    port_ = port;
    max_connections_ = std::max<std::size_t>(1, max_connections);
    // The list is taken before schedule(), so tasks started below with the new port are not
    // cancelled. Cancelled tasks keep their places until they finish or pause: if the limit falls
    // to 10 while 40 hold places, nothing starts until only 9 do.
    cancel.assign(running_.begin(), running_.end());
    schedule(starts, grants);
  }
  for (auto& s : cancel) s->cancel();
  launch(starts, grants);
}

void CommandPort::close() {
  std::vector<std::shared_ptr<CommandSession>> cancel;
  std::vector<Done> dropped;
  {
    std::lock_guard lock(mutex_);
    // A repeated call, such as the destructor's after an explicit close(), finds the threads gone
    // and returns.
    if (closed_ && threads_.empty()) return;
    closed_ = true;
    cancel.assign(running_.begin(), running_.end());
    returning_.clear();
    // Waiting entries never reach launch(), so their done callbacks are collected here and run
    // after the unlock. Running tasks report through their own completion handler.
    for (auto& [key, lane] : lanes_) {
      for (auto& entry : lane.waiting)
        if (entry.done) dropped.push_back(std::move(entry.done));
      lane.waiting.clear();
    }
    ready_.clear();
    waiting_count_ = 0;
  }
  for (auto& s : cancel) s->cancel();
  for (auto& d : dropped) d();
  // The cancelled steps end at once; the threads end when nothing is left.
  work_.reset();
  for (auto& t : threads_)
    if (t.joinable() && t.get_id() != std::this_thread::get_id()) t.join();
  threads_.clear();
}

}  // namespace velmora
