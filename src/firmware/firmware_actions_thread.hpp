#pragma once
// The firmware worker (FirmwareActionsThread): takes the jobs of
// firmware_queue in order and delivers each unit its image. One image server
// on port 50005 serves every unit in flight; up to "Firmware downloads at
// once" units are in flight together, and the next queued unit is commanded
// as soon as one of them ends. With 1, units go strictly one after another.
// The server listens on each job's listen address (the one the unit is
// told) and credits a download only to the unit that fetched it.
//
// Each unit in flight follows its own sequence: "Commanding unit to download
// update", the update command ("setSettings:updateUnit:" + listen address)
// on its command port with a 5 s connect limit, then a wait that ends when
// the unit has received the whole image, at once when its connection ends
// before that, or after ten one-second pauses in a row in which it received
// nothing ("Unable to download firmware" and "Remove Upgrading Unit"). A
// unit's end withdraws only its own image (and cuts its own connections);
// the server stops once no unit is in flight.
//
// A job belongs to its unit's upgrade attempt: ending the attempt ends the
// delivery at once and without a word (a job of an attempt already over
// never starts), and every text and report of the delivery goes through
// the attempt, so none follows its end.
//
// Every wait is a timer on one thread of its own; the taking thread only
// moves jobs. Progress callbacks from the server are forwarded through the
// hooks on the server's thread, after this worker has noted them.
#include <utility>  // Asio 1.74's awaitable uses std::exchange without including it
#include <boost/asio/awaitable.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "firmware/download_tracker.hpp"
#include "firmware/firmware_job.hpp"
#include "firmware/image_server.hpp"
#include "machinery/job_queue.hpp"

namespace velmora {

struct DeliveryOptions {
  // The units take the update command on this port whatever the command-port setting says.
  std::uint16_t command_port = 50001;
  std::chrono::milliseconds connect_limit{5000};
  std::chrono::milliseconds pause{1000};
  int quiet_pauses = 10;
  std::uint16_t server_port = firmware::image_server_port;
};

struct DeliveryHooks {
  // "Firmware downloads at once", read each time a unit could start.
  std::function<std::size_t()> downloads_at_once;
  // Sets the unit's status text and sends "Status Update".
  std::function<void(const UnitPtr&, const std::string&, JobOutcome)> set_status;
  // "Remove Upgrading Unit".
  std::function<void(const UnitPtr&)> remove_upgrading_unit;
  // "HTTP Progress" and "Unit Upgrading", on the server's thread.
  firmware::DownloadEvents events;
};

class FirmwareActionsThread {
 public:
  FirmwareActionsThread(JobQueue<FirmwareJob>& queue, DeliveryHooks hooks, DeliveryOptions options = {});
  ~FirmwareActionsThread();
  FirmwareActionsThread(const FirmwareActionsThread&) = delete;
  FirmwareActionsThread& operator=(const FirmwareActionsThread&) = delete;

  void start();
  // "Shutdown": takes no further job, ends every wait, cuts the transfers
  // and stops the server. The units it had taken, fetching or not, end
  // cancelled (cancelled_text); jobs still queued are left to the queue's
  // owner. Waits on no unit.
  void close();

  struct Figures {
    std::size_t in_flight = 0;
    std::size_t peak_in_flight = 0;
    std::size_t waiting = 0;  // taken from the queue, not yet started
  };
  Figures figures() const;

 private:
  struct Delivery;
  using Awaitable = boost::asio::awaitable<void>;

  void take_jobs(std::stop_token stop);
  // Starts what may start now (on the delivery thread).
  void pump();
  void begin(FirmwareJob job);
  Awaitable deliver(std::shared_ptr<Delivery> delivery);
  // The update command; the error text when it could not be sent.
  boost::asio::awaitable<std::optional<std::string>> command_unit(Delivery& delivery, const std::string& listen);
  // A unit's end: its image withdrawn (and, unless it has the whole image,
  // its connections cut), the server stopped when none is left.
  void finish(const std::shared_ptr<Delivery>& delivery, bool complete = false);
  // The attempt ended: the delivery ends without a word (delivery thread).
  void stop_delivery(const std::shared_ptr<Delivery>& delivery);
  void note_progress(const std::string& ip, const std::string& message);
  void note_upgrading(const std::string& ip);
  void note_received(const std::string& ip, std::uint64_t bytes);
  void note_failed(const std::string& ip);
  // The delivery a report from `ip` is about, or null when `ip` is no unit
  // in flight; call with progress_mutex_ held.
  Delivery* reported(const std::string& ip);

  JobQueue<FirmwareJob>& queue_;
  DeliveryHooks hooks_;
  DeliveryOptions options_;
  // Declared before what holds its timers and sockets, so it outlives them.
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;

  // Delivery thread only.
  std::deque<FirmwareJob> waiting_;
  std::map<std::string, std::shared_ptr<Delivery>> flying_;  // by unit address
  std::unique_ptr<firmware::ImageServer> server_;
  std::vector<std::unique_ptr<firmware::ImageServer>> retiring_;  // finishing their last transfers
  bool closing_ = false;

  // Written by the server's thread, read by the waits.
  mutable std::mutex progress_mutex_;
  std::map<std::string, std::shared_ptr<Delivery>> reporting_;
  std::size_t in_flight_ = 0, peak_in_flight_ = 0, waiting_count_ = 0;

  std::jthread delivery_thread_;
  std::jthread taker_;
  std::mutex close_mutex_;
  bool closed_ = false;
};

}  // namespace velmora
