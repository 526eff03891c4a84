#pragma once
// What the NetLinx dialog proposes for a unit and what its "Ok" keeps, shared
// by the window and the command line.
#include <string>

#include "core/preferences.hpp"
#include "core/ruze_unit.hpp"
#include "web/netlinx_page.hpp"

namespace velmora {

// The device number to offer: updates prefs.last_netlinx_device from the
// unit's own number (warning "unable to get device number" when it has
// none), resets it to "0" when it is no whole number, then offers 0 for "0"
// and one more than it otherwise.
std::string propose_device_number(Preferences& prefs, const std::string& unit_device);

struct NetlinxDialogValues {
  bool enable = true;
  std::string master_mode = "URL";  // "Auto", "Listen" or "URL"
  std::string ipurl;
  std::string port = "1319";
  std::string device;
  std::string system;
  std::string username;
  std::string password;
};

// The dialog's first values. A unit that knows its master's address also
// makes it prefs.last_master_ip at once.
NetlinxDialogValues netlinx_dialog_values(const RUZEUnitData& unit, Preferences& prefs,
                                          const std::string& proposed_device);

// "Ok": keeps the address, device number, user name and (encrypted) NetLinx
// password in the preferences; returns the settings for the form. All or
// nothing: when the password cannot be encrypted (no usable key) it throws
// and the preferences stay as they were.
NetlinxSettings accept_netlinx_values(const NetlinxDialogValues& v, Preferences& prefs);

}  // namespace velmora
