#pragma once
// Hands one command-port job to the engine, in its unit's turn (by address),
// or beside it for a job marked apart. `done` runs once the engine has
// finished the job or dropped it at close, so a count of jobs in flight can
// wait for the jobs themselves. Nothing here waits on a unit.
#include "unit/api_actions.hpp"
#include "unit/command_jobs.hpp"
#include "unit/command_port.hpp"

namespace velmora {

void submit_command(CommandPort& port, APIActions& actions, CommandJob job, CommandPort::Done done);

}  // namespace velmora
