#pragma once
// In-process publish/subscribe: one typed signal per signal name. Handlers run
// on the sending thread, in the order they were connected. A handler tied to an
// object (connect_tracked) is dropped once that object is released, and the
// bus never keeps the object alive.
#include <boost/signals2.hpp>
#include <map>
#include <memory>
#include <string>

#include "core/ruze_unit.hpp"
#include "core/interface_config.hpp"
#include "machinery/search_tally.hpp"

namespace velmora {

// Payload of "Error Message".
struct ErrorMessageData {
  std::string message;
  std::string caption;
};

class SignalBus {
 public:
  template <class Signature>
  using Signal = boost::signals2::signal<Signature>;

  // "Unit Detected": sender (the listener, or null), data, multicast, and
  // the search whose probe the unit answered (null for none).
  Signal<void(const void* sender, const UnitPtr& data, bool multicast, const SearchTallyPtr& search)> unit_detected;
  // "Status Update"
  Signal<void(const UnitPtr& data)> status_update;
  // "Interface Update"
  Signal<void(const void* sender, const InterfaceList& interface_list)> interface_update;
  // "Error Message"
  Signal<void(const ErrorMessageData& data)> error_message;
  // "HTTP Progress": ip_address, message
  Signal<void(const std::string& ip_address, const std::string& message)> http_progress;
  // "Unit Upgrading": ip_address
  Signal<void(const std::string& ip_address)> unit_upgrading;
  // "Upgrade Complete"
  Signal<void(const UnitPtr& data)> upgrade_complete;
  // "Remove Upgrading Unit"
  Signal<void(const UnitPtr& data)> remove_upgrading_unit;
  // "Shutdown"
  Signal<void()> shutdown;
  // "Shutdown Scan"
  Signal<void()> shutdown_scan;
};

// Connects f to the signal for as long as owner lives.
template <class Sig, class Owner, class F>
boost::signals2::connection connect_tracked(Sig& signal, const std::shared_ptr<Owner>& owner, F&& f) {
  using Slot = typename Sig::slot_type;
  return signal.connect(Slot(std::forward<F>(f)).track_foreign(std::weak_ptr<Owner>(owner)));
}

}  // namespace velmora
