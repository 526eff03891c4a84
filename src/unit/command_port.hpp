#pragma once
// The command-port engine: runs every command-port job as asynchronous steps
// on one io_context served by one or two threads, so a unit that does not
// answer holds nothing but its own connection and its deadline.
//
// Order: tasks for the same unit (the same key, its address) run one after
// another in the order they were submitted; tasks for different units run at
// once. At most `max_connections` tasks hold a connection place at a time;
// the rest wait in submission order. A task submitted `apart` (the long
// monitors) keeps no unit's turn: it runs beside that unit's other tasks.
//
// replace(port) cancels the tasks in progress at once (no wait on a unit);
// tasks still waiting start later with the new port. close() cancels the
// running tasks, drops the waiting ones and joins the threads; it waits for
// no unit. Every task's `done` runs exactly once, also for a dropped task.
#include <utility>  // Asio 1.74's awaitable uses std::exchange without including it
#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "unit/command_session.hpp"

namespace velmora {

struct CommandPortOptions {
  int port = 50001;
  CommandTimeouts timeouts;
  std::size_t max_connections = 256;
  int threads = 2;
};

class CommandPort {
 public:
  using Task = std::function<boost::asio::awaitable<void>(CommandSession&)>;
  using Done = std::function<void()>;

  explicit CommandPort(CommandPortOptions options);
  ~CommandPort();
  CommandPort(const CommandPort&) = delete;
  CommandPort& operator=(const CommandPort&) = delete;

  // Queues a task for the unit named by `key`. After close() the task is
  // dropped at once (its `done` still runs).
  void submit(const std::string& key, Task task, Done done = {}, bool apart = false);

  // The new port for every task that starts from now on; the running ones
  // are cancelled. A new connection limit applies to the next starts.
  void replace(int port, std::size_t max_connections);
  void close();

  // Figures for progress displays and benchmarks.
  struct Figures {
    std::size_t running = 0;   // tasks holding a place
    std::size_t waiting = 0;   // tasks not yet started
    long open_sockets = 0;
    long peak_sockets = 0;
    std::size_t peak_running = 0;
  };
  Figures figures() const;
  int port() const;

 private:
  struct Entry {
    std::uint64_t seq = 0;
    Task task;
    Done done;
  };
  struct Lane {
    std::deque<Entry> waiting;
    bool running = false;
  };
  struct Start {
    std::string key;
    Entry entry;
    std::shared_ptr<CommandSession> session;
  };

  // Picks what may start now; called with the lock held.
  void schedule(std::vector<Start>& starts, std::vector<std::shared_ptr<CommandSession>>& grants);
  void launch(std::vector<Start>& starts, std::vector<std::shared_ptr<CommandSession>>& grants);
  void finished(const std::string& key, const std::shared_ptr<CommandSession>& session);
  void release_place(const std::shared_ptr<CommandSession>& session);
  void request_place(const std::shared_ptr<CommandSession>& session);

  mutable std::mutex mutex_;
  int port_;
  CommandTimeouts timeouts_;
  std::size_t max_connections_;
  std::uint64_t next_seq_ = 0;
  std::unordered_map<std::string, Lane> lanes_;
  std::set<std::pair<std::uint64_t, std::string>> ready_;  // heads of idle lanes, oldest first
  std::deque<std::shared_ptr<CommandSession>> returning_;  // paused tasks asking for a place again
  std::set<std::shared_ptr<CommandSession>> running_;     // started and not finished
  std::set<CommandSession*> holding_;                      // those holding a place
  std::size_t waiting_count_ = 0;
  std::size_t peak_running_ = 0;
  bool closed_ = false;

  std::atomic<long> open_sockets_{0};
  std::atomic<long> peak_sockets_{0};

  // Declared last: destroyed first, before anything its handlers touch.
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  std::vector<std::jthread> threads_;
};

}  // namespace velmora
