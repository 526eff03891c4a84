/*
 * Queues a job under its unit's address; a job without a unit is not queued, but its done callback
 * still runs.
 */
#include "unit/command_submit.hpp"

namespace velmora {

void submit_command(CommandPort& port, APIActions& actions, CommandJob job, CommandPort::Done done) {
  if (!job.unit()) {
    if (done) done();
    return;
  }
  // The address and the apart mark are read before the job is moved from.
  std::string key = job.unit()->ip_address();
  const bool apart = job.apart();
  auto shared = std::make_shared<CommandJob>(std::move(job));
  port.submit(
      key,
      [&actions, shared](CommandSession& session) -> boost::asio::awaitable<void> {
        CommandContext context{session, actions};
        co_await shared->run(context, session.stop_token());
      },
      std::move(done), apart);
}

}  // namespace velmora
