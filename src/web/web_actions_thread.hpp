#pragma once
// A web worker: each job opens its own HTTP session with one unit (its pages
// or, for R2600 units, its web API), reports progress in the unit's status
// text with "Status Update", and never ends the worker, whatever fails. Each
// job runs within its kind's time limit (WebJobLimits): its requests and
// pauses end at that deadline, and a job cut by it ends "Timed out after N s".
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "machinery/queue_worker.hpp"
#include "machinery/signal_bus.hpp"
#include "core/preferences.hpp"
#include "web/http_session.hpp"
#include "web/job_deadline.hpp"
#include "web/r2600_status.hpp"
#include "web/rsa_public_key.hpp"
#include "web/upload_file.hpp"
#include "web/web_job.hpp"
#include "web/web_job_limits.hpp"

namespace velmora {

struct WebTimeouts {
  RequestLimits request;                               // every request but the first of a login
  std::chrono::milliseconds first_get{10000};          // the login's first GET, whole request
  std::chrono::milliseconds poll_interval{1000};       // between the getnetlinx polls of set_netlinx
  int polls = 15;
  // Local play: the pause between conversion polls and after a deletion,
  // and the number of polls before the wait gives up.
  std::chrono::milliseconds localplay_poll_interval{1000};
  int localplay_polls = 160;
  WebJobLimits limits;  // of whole jobs, whatever their requests do
};

// The settings as they are when a job runs.
using PrefsSource = std::function<Preferences()>;

class WebActionsThread : public QueueWorker<WebJob>, public std::enable_shared_from_this<WebActionsThread> {
 public:
  static constexpr int pool_size = 20;

  // Connected to "Shutdown" for its lifetime.
  static std::shared_ptr<WebActionsThread> create(JobQueue<WebJob>& queue, SignalBus& bus, PrefsSource prefs,
                                                  WebTimeouts timeouts = {});
  WebActionsThread(JobQueue<WebJob>& queue, SignalBus& bus, PrefsSource prefs, WebTimeouts timeouts);
  ~WebActionsThread() override { stop_and_join(); }

  void shutdown_signal() { request_stop(); }

  // The jobs.
  void get_netlinx(WebJob& job);
  void set_netlinx(WebJob& job, const SetNetlinx& p);
  void set_password(WebJob& job, const SetPassword& p);
  void r2600_set_password(WebJob& job, const SetPassword& p);
  void update_localplay_image(WebJob& job, const LocalPlayImage& image);
  void update_r2600_localplay_image(WebJob& job, const LocalPlayImage& image);
  // Logs in to an R2600 unit and hands its parameter set to the job's
  // callback (a diagnostic of the command line).
  void r2600_status(WebJob& job, const ReadR2600Status& p);

  // The steps of update_localplay_image: each sets the unit's status and
  // returns whether the job goes on.
  bool check_for_duplicate_image_names(const UnitPtr& unit, HttpSession& session, const std::string& base_name,
                                       const std::string& scale);
  bool add_image_to_localplay(const UnitPtr& unit, HttpSession& session, UploadFile& image,
                              const std::string& scale, bool keep_aspect);
  bool check_conversion_status(const UnitPtr& unit, HttpSession& session, const std::string& base_name,
                               const std::string& scale);
  bool assign_image_to_playlist(const UnitPtr& unit, HttpSession& session, const std::string& base_name,
                                const std::string& scale);
  // The steps of update_r2600_localplay_image.
  std::optional<R2600Status> r2600_get_status(WebJob& job, HttpSession& session);
  bool r2600_upload_image(WebJob& job, HttpSession& session, const std::string& path);
  bool r2600_setup_playlist(WebJob& job, HttpSession& session, const std::string& path);

  // Logs in to the unit's pages: a session, or null when no connection could
  // be made or the login post was not answered 200. Throws HttpError for the
  // other failures. Sets `protocol` to the scheme the login page ended on.
  std::unique_ptr<HttpSession> login(const std::string& address, const std::string& user,
                                     const std::string& password);
  // The unit's RSA key, or the error text.
  std::variant<RsaPublicKey, std::string> r2600_get_public_key(HttpSession& session, const std::string& base_url);
  // A session logged in to the unit's web API, or null after setting a
  // failure status. An empty password means the stored device password.
  std::unique_ptr<HttpSession> r2600_login(WebJob& job, const std::string& password);

  // The scheme of the current job's requests.
  const std::string& protocol() const { return protocol_; }

 protected:
  void handle(WebJob& job, std::stop_token stop) override;

 private:
  // One handler per payload type.
  void perform(WebJob& job, const GetNetlinx&);
  void perform(WebJob& job, const SetNetlinx& p);
  void perform(WebJob& job, const SetPassword& p);
  void perform(WebJob& job, const UpdateLocalplayImage& p);
  void perform(WebJob& job, const UpdateR2600LocalplayImage& p);
  void perform(WebJob& job, const ReadR2600Status& p);
  // A progress text; `end` is the text a job ends on. A job that returns
  // without an end has failed (or was cancelled, when its stop was asked).
  void set_status(const UnitPtr& unit, std::string text, bool announce = true);
  void end(const UnitPtr& unit, JobOutcome outcome, std::string text);
  void fail_netlinx(const UnitPtr& unit, std::string text, JobOutcome outcome = JobOutcome::failed);
  // "Logging in" and the login of a NetLinx job; null (the failure already
  // written) when it did not succeed.
  std::unique_ptr<HttpSession> netlinx_login(const UnitPtr& unit);
  // The NetLinx page; empty (with the failure shown) when it cannot be had.
  std::optional<HttpResponse> netlinx_page(const UnitPtr& unit, HttpSession& session);
  // The unit's NetLinx state report, stored on the unit; false (with the
  // failure shown) when it cannot be had.
  bool read_netlinx_state(const UnitPtr& unit, HttpSession& session);
  std::string url(const UnitPtr& unit, const char* path) const;
  // The limits of a request, bounded by the current job's deadline.
  RequestLimits request_limits() const { return deadline_.bound(timeouts_.request); }
  // How long `job` may run: its kind's limit, and for an upload the
  // allowance of its file's size on top.
  std::chrono::milliseconds job_limit(const WebJob& job) const;
  // False when the stop was asked or the job's deadline came first.
  bool pause(std::chrono::milliseconds d);

  SignalBus& bus_;
  PrefsSource prefs_;
  WebTimeouts timeouts_;
  std::string protocol_ = "http";
  // The kind of file the unit converts local-play images to ("raw", "bin",
  // "h264"); set to "raw" by each local-play job, learned from the unit's page.
  std::string ruze_file_type = "raw";
  std::stop_token stop_;  // of the job under way
  JobDeadline deadline_;  // of the job under way (or of its current wait)
};

}  // namespace velmora
