#pragma once
// Typed jobs for a pool of workers. Each kind of job is a payload type of its
// own whose `name` constant is the job's name in logs. Every subsystem adds a
// handler per payload type to the pool's table; the table turns a payload into
// a job only when a handler knows it, so a job nobody can run is refused when
// it is queued and never reaches a worker. The handler gets the worker (the
// context: its connection settings, the bus), the job and the worker's stop
// token, so a long job can end early. `Result` is what a handler returns: void
// for a job that runs on a thread of its own, an awaitable for a job that runs
// as asynchronous steps (the command-port engine). A payload type with a
// true `apart` constant (a long monitor) runs beside its unit's other jobs
// instead of in their turn.
#include <any>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <typeindex>

#include "core/ruze_unit.hpp"

namespace velmora {

template <class Context, class Result = void>
class Job {
 public:
  using Run = std::function<Result(Context&, Job&, std::stop_token)>;

  Job(const char* name, UnitPtr unit, std::any payload, Run run, bool apart = false)
      : name_(name), unit_(std::move(unit)), payload_(std::move(payload)), run_(std::move(run)), apart_(apart) {}

  const char* name() const { return name_; }
  bool apart() const { return apart_; }
  const UnitPtr& unit() const { return unit_; }
  // The payload when it is a P, else null.
  template <class P>
  P* payload() {
    return std::any_cast<P>(&payload_);
  }
  template <class P>
  const P* payload() const {
    return std::any_cast<P>(&payload_);
  }

  Result run(Context& context, std::stop_token stop) { return run_(context, *this, stop); }

 private:
  const char* name_;
  UnitPtr unit_;
  std::any payload_;
  Run run_;
  bool apart_ = false;
};

template <class Context, class Result = void>
class JobTable {
 public:
  using JobType = Job<Context, Result>;
  template <class P>
  using Handler = std::function<Result(Context&, const UnitPtr&, P&, std::stop_token)>;

  // One handler per payload type; a second one for the same type is a wiring
  // fault and throws.
  template <class P>
  void add(Handler<P> handler) {
    auto [at, inserted] = runs_.try_emplace(std::type_index(typeid(P)));
    if (!inserted) throw std::logic_error(std::string("two handlers for job ") + P::name);
    at->second = [handler = std::move(handler)](Context& context, JobType& job, std::stop_token stop) -> Result {
      return handler(context, job.unit(), *job.template payload<P>(), stop);
    };
  }

  template <class P>
  bool knows() const {
    return runs_.contains(std::type_index(typeid(P)));
  }

  // The job for `payload` on `unit`; empty when no handler knows the payload.
  template <class P>
  std::optional<JobType> make(UnitPtr unit, P payload) const {
    auto at = runs_.find(std::type_index(typeid(P)));
    if (at == runs_.end()) return std::nullopt;
    bool apart = false;
    if constexpr (requires { P::apart; }) apart = P::apart;
    return JobType(P::name, std::move(unit), std::any(std::move(payload)), at->second, apart);
  }

 private:
  std::map<std::type_index, typename JobType::Run> runs_;
};

}  // namespace velmora
