#pragma once
// The list-update worker: merges discovered units into the table and redraws
// rows, one job at a time in queue order.
#include "machinery/list_job.hpp"
#include "machinery/queue_worker.hpp"
#include "machinery/unit_table.hpp"

namespace velmora {

class MainListQueue : public QueueWorker<ListJob> {
 public:
  MainListQueue(UnitTable& table, JobQueue<ListJob>& queue)
      : QueueWorker("MainListQueue", queue), table_(table) {}
  ~MainListQueue() override { stop_and_join(); }

  void add_obj(const AddObj& job) {
    MergeOutcome outcome = MergeOutcome::updated;
    UnitPtr row = table_.merge(job.unit, job.multicast, &outcome);
    if (job.search) job.search->merged(row, outcome);
  }
  void refresh_obj(const RefreshObj& job) { table_.refresh(job.unit); }

 protected:
  void handle(ListJob& job, std::stop_token) override {
    std::visit([this](const auto& j) { perform(j); }, job);
  }

 private:
  void perform(const AddObj& job) { add_obj(job); }
  void perform(const RefreshObj& job) { refresh_obj(job); }

  UnitTable& table_;
};

}  // namespace velmora
