/*
 * Turns each queued job into an engine task keyed by its unit's address, so jobs of one unit keep
 * their order.
 */
#include "unit/api_dispatcher.hpp"

namespace velmora {

void ApiDispatcher::submit(CommandPort& port, APIActions& actions, CommandJob job, CommandPort::Done done) {
  if (!job.unit()) {
    if (done) done();
    return;
  }
  std::string key = job.unit()->ip_address();
  const bool apart = job.apart();
  // std::function needs a copyable callable, so its copies share this one job, which stays alive
  // while the coroutine is suspended.
  auto shared = std::make_shared<CommandJob>(std::move(job));
  port.submit(
      key,
      [&actions, shared](CommandSession& session) -> boost::asio::awaitable<void> {
        CommandContext context{session, actions};
        co_await shared->run(context, session.stop_token());
      },
      std::move(done), apart);
}

void ApiDispatcher::run(std::stop_token stop) {
  while (!stop.stop_requested()) {
    std::optional<CommandJob> job = queue_.take(stop);
    if (!job) continue;
    submit(port_, actions_, std::move(*job), [q = &queue_] { q->task_done(); });
  }
}

}  // namespace velmora
