#pragma once
// Which local address the units of each network fetch their image from.
// A unit's network is its address and netmask with the host bits dropped,
// written "10.1.2.0/24"; networks keep the order in which they first occur
// in the selection. A network gets the local address that lies in the same
// network (the last one met when several do), or none, in which case the
// front end asks the user.
#include <string>
#include <vector>

#include "core/interface_config.hpp"
#include "core/ruze_unit.hpp"

namespace velmora::firmware {

struct ListenerEntry {
  std::string network;  // "10.1.2.0/24"
  std::vector<UnitPtr> units;
  std::string listen_address;  // empty: no local address shares the network
};

// Every IPv4 address of every interface: interfaces in list order, each
// one's addresses in order; other addresses are left out.
std::vector<std::string> get_all_local_ips(const InterfaceList& interfaces);

// The network of an address and mask ("10.1.2.0/24"), or empty when the two
// do not form one (not IPv4, or a mask that is not contiguous ones).
std::string network_of(const std::string& address, const std::string& netmask);

// Throws std::runtime_error, naming the unit, when a unit's address and
// netmask do not form a network.
std::vector<ListenerEntry> match_listeners(const std::vector<UnitPtr>& units, const InterfaceList& interfaces);

// The entry whose units hold this unit (the same record), or null.
const ListenerEntry* find_listener(const std::vector<ListenerEntry>& map, const UnitPtr& unit);

}  // namespace velmora::firmware
