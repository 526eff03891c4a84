#pragma once
// The narrow way in for tests and benchmarks: the core's bus, unit table and
// job queues, which front ends never touch (they use AppCore's verbs).
#include "app/app_core.hpp"

namespace velmora {

class AppCoreProbe {
 public:
  explicit AppCoreProbe(AppCore& core) : core_(core) {}
  SignalBus& bus() { return core_.bus; }
  UnitTable& table() { return core_.table; }
  JobQueue<InterfaceJob>& interface_queue() { return core_.interface_queue; }
  JobQueue<ListJob>& list_queue() { return core_.main_list_queue_thread; }
  JobQueue<WebJob>& web_queue() { return core_.web_queue; }
  JobQueue<CommandJob>& api_queue() { return core_.api_queue; }
  JobQueue<ScanJob>& scan_queue() { return core_.scan_queue; }
  JobQueue<FirmwareJob>& firmware_queue() { return core_.firmware_queue; }
  ScannerSet& scanners() { return core_.scanners_; }

 private:
  AppCore& core_;
};

inline AppCoreProbe probe(AppCore& core) { return AppCoreProbe(core); }

}  // namespace velmora
