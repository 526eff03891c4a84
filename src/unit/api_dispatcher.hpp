#pragma once
// Hands the jobs of `api_queue` to the command-port engine as they arrive:
// one thread that only moves jobs, never waits on a unit. A job is marked done
// on the queue when the engine has finished it (or dropped it at close), so
// waiting for the queue to drain waits for the jobs themselves.
#include <memory>

#include "machinery/job_queue.hpp"
#include "machinery/worker.hpp"
#include "unit/api_actions.hpp"
#include "unit/command_jobs.hpp"
#include "unit/command_port.hpp"

namespace velmora {

class ApiDispatcher : public Worker {
 public:
  ApiDispatcher(JobQueue<CommandJob>& queue, CommandPort& port, APIActions& actions)
      : Worker("APIDispatcher"), queue_(queue), port_(port), actions_(actions) {}
  ~ApiDispatcher() override { stop_and_join(); }

  // Queues one job on the engine, in its unit's turn (by address).
  static void submit(CommandPort& port, APIActions& actions, CommandJob job, CommandPort::Done done);

 protected:
  void run(std::stop_token stop) override;

 private:
  JobQueue<CommandJob>& queue_;
  CommandPort& port_;
  APIActions& actions_;
};

}  // namespace velmora
