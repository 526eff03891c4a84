#include "web/web_actions_thread.hpp"

#include <filesystem>
#include <stdexcept>
#include <type_traits>
#include <variant>

#include "core/logging.hpp"
#include "core/utf8_path.hpp"
#include "web/unit_address.hpp"
#include "web/web_jobs.hpp"

namespace velmora {
namespace {

// The size of the file a job is to upload; 0 when it cannot be read (the
// job itself then tells why).
std::uint64_t upload_size(const std::string& path) {
  std::error_code ec;
  auto size = std::filesystem::file_size(path_from_utf8(path), ec);
  return ec ? 0 : size;
}

// True when every payload of the web jobs has a handler in `table`.
template <class... P>
bool handles_all(const WebJobTable& table, std::type_identity<std::variant<P...>>) {
  return (table.knows<P>() && ...);
}

}  // namespace

std::shared_ptr<WebActionsThread> WebActionsThread::create(JobQueue<WebJob>& queue, SignalBus& bus,
                                                           PrefsSource prefs, WebTimeouts timeouts) {
  auto worker = std::make_shared<WebActionsThread>(queue, bus, std::move(prefs), timeouts);
  std::weak_ptr<WebActionsThread> weak = worker;
  connect_tracked(bus.shutdown, worker, [weak] {
    if (auto w = weak.lock()) w->shutdown_signal();
  });
  return worker;
}

WebActionsThread::WebActionsThread(JobQueue<WebJob>& queue, SignalBus& bus, PrefsSource prefs,
                                   WebTimeouts timeouts)
    : QueueWorker("WebActionsThread", queue, std::chrono::seconds(1)),
      bus_(bus),
      prefs_(std::move(prefs)),
      timeouts_(timeouts) {
  add_web_handlers(jobs_);
  if (!handles_all(jobs_, std::type_identity<WebPayload>{})) throw std::logic_error("a web job without a handler");
}

void WebActionsThread::handle(WebJob& job, std::stop_token stop) {
  if (!job.unit) return;
  const UnitPtr& unit = job.unit;
  bool netlinx = job.is<GetNetlinx>() || job.is<SetNetlinx>();
  // How a job ends when its handler did not end it: a NetLinx job's state
  // is no longer known.
  auto end = [&](WebJobContext& context, JobOutcome outcome, std::string text) {
    if (netlinx) context.fail_netlinx(std::move(text), outcome);
    else context.end(outcome, std::move(text));
  };
  WebJobContext context{.bus = bus_, .prefs = prefs_, .timeouts = timeouts_, .log = log_, .unit = unit, .stop = stop};
  if (auto refusal = web_address_refusal(unit->ip_address())) {
    // Before any request: the stored credentials go to no other host.
    end(context, JobOutcome::refused, *refusal);
    return;
  }
  // Every job starts from the unit's own scheme; a login's redirect changes
  // it for this job only.
  context.protocol = unit_scheme(unit->read([](const auto& d) { return d.https; }));
  context.deadline = JobDeadline(job_limit(job));
  try {
    std::visit(
        [&](auto& payload) {
          auto run = jobs_.make(unit, std::move(payload));
          if (!run) throw std::logic_error(std::string("no handler for ") + job.name());
          run->run(context, stop);
        },
        job.payload);
  } catch (const std::exception& e) {
    log_.error(std::string(job.name()) + " " + unit->text() + ": " + e.what());
    end(context, JobOutcome::failed, std::string("Error: ") + e.what());
  }
  context.session.reset();  // the unit's connection ends with the job's steps
  // A stop cuts the request under way, and the step it cut reports that as
  // its own failure: a job that did not succeed once its stop was asked was
  // cancelled, whatever text the step left.
  JobOutcome outcome = unit->outcome();
  if (stop.stop_requested() && outcome != JobOutcome::ok && outcome != JobOutcome::refused) {
    end(context, JobOutcome::cancelled, cancelled_text);
  } else if (context.deadline.passed() && outcome != JobOutcome::ok && outcome != JobOutcome::refused) {
    // The step the deadline cut reports it as its own failure; the job's
    // end says what happened.
    log_.info(std::string(job.name()) + " " + unit->text() + ": " + context.deadline.text());
    end(context, JobOutcome::failed, context.deadline.text());
  } else if (outcome == JobOutcome::pending) {
    unit->set_outcome(JobOutcome::failed);
    // Announced, so the row's mark shows the end too.
    bus_.status_update(unit);
  }
}

std::chrono::milliseconds WebActionsThread::job_limit(const WebJob& job) const {
  const WebJobLimits& l = timeouts_.limits;
  struct Limit {
    const WebJobLimits& l;
    std::chrono::milliseconds operator()(const GetNetlinx&) const { return l.get_netlinx; }
    std::chrono::milliseconds operator()(const SetNetlinx&) const { return l.set_netlinx; }
    std::chrono::milliseconds operator()(const SetPassword&) const { return l.set_password; }
    std::chrono::milliseconds operator()(const ReadR2600Status&) const { return l.r2600_status; }
    std::chrono::milliseconds operator()(const UpdateLocalplayImage& p) const {
      return l.localplay + upload_allowance(upload_size(p.image.path));
    }
    std::chrono::milliseconds operator()(const UpdateR2600LocalplayImage& p) const {
      return l.r2600_localplay + upload_allowance(upload_size(p.image.path));
    }
  };
  return std::visit(Limit{l}, job.payload);
}

}  // namespace velmora
