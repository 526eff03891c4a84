#include "unit/api_dispatcher.hpp"

namespace velmora {

void ApiDispatcher::submit(CommandPort& port, APIActions& actions, ApiJob job, CommandPort::Done done) {
  std::string key = job.unit ? job.unit->ip_address() : std::string();
  auto shared = std::make_shared<const ApiJob>(std::move(job));
  port.submit(
      key,
      [&actions, shared](CommandSession& session) -> boost::asio::awaitable<void> {
        co_await actions.run(session, *shared);
      },
      std::move(done));
}

void ApiDispatcher::run(std::stop_token stop) {
  while (!stop.stop_requested()) {
    std::optional<ApiJob> job = queue_.take(stop);
    if (!job) continue;
    submit(port_, actions_, std::move(*job), [q = &queue_] { q->task_done(); });
  }
}

}  // namespace velmora
