/*
 * Carries NetLinx values between a unit, the preferences and the dialog. The result of
 * propose_device_number goes into netlinx_dialog_values, and accept_netlinx_values writes the
 * confirmed values back, so the next unit is offered the following number. The first two already
 * change the preferences, even when the dialog is never confirmed.
 */
#include "web/netlinx_choice.hpp"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <optional>

#include "core/logging.hpp"

namespace velmora {
namespace {

// A whole number as the unit or the user wrote it ("05", " 7", "-2").
std::optional<std::int64_t> whole_number(std::string text) {
  auto not_space = [](unsigned char c) { return !std::isspace(c); };
  text.erase(text.begin(), std::find_if(text.begin(), text.end(), not_space));
  // The reverse search yields the last character that is not a space, and base() the position just
  // after it, where the erase starts.
  text.erase(std::find_if(text.rbegin(), text.rend(), not_space).base(), text.end());
  if (text.empty()) return std::nullopt;
  std::size_t i = (text[0] == '-' || text[0] == '+') ? 1 : 0;
  // A lone sign is no number. At most 15 digits fit in 64 bits, so std::stoll cannot go out of
  // range and adding one later cannot overflow.
  if (i == text.size() || text.size() - i > 15) return std::nullopt;
  for (std::size_t j = i; j < text.size(); ++j)
    if (!std::isdigit(static_cast<unsigned char>(text[j]))) return std::nullopt;
  return std::stoll(text);
}

}  // namespace

std::string propose_device_number(Preferences& prefs, const std::string& unit_device) {
  // Storing the parsed number drops spaces and leading zeros: "05" becomes "5" and 6 is offered,
  // and "00" becomes "0", which the comparison below needs.
  if (auto n = whole_number(unit_device)) prefs.last_netlinx_device = std::to_string(*n);
  else Logger("Velmora").warning("unable to get device number");
  auto last = whole_number(prefs.last_netlinx_device);
  if (!last) {
    prefs.last_netlinx_device = "0";
    last = 0;
  }
  if (prefs.last_netlinx_device == "0") return "0";
  return std::to_string(*last + 1);
}

NetlinxDialogValues netlinx_dialog_values(const RUZEUnitData& unit, Preferences& prefs,
                                          const std::string& proposed_device) {
  NetlinxDialogValues v;
  // A unit that has not reported the setting counts as enabled; otherwise only the exact text
  // "True" does.
  v.enable = unit.netlinx_enable.empty() || unit.netlinx_enable == "True";
  if (!unit.netlinx_ip.empty()) {
    v.ipurl = unit.netlinx_ip;
    prefs.last_master_ip = unit.netlinx_ip;
  } else {
    v.ipurl = prefs.last_master_ip;
  }
  v.device = proposed_device;
  v.system = unit.netlinx_system.empty() ? "1" : unit.netlinx_system;
  v.username = prefs.netlinx_username;
  v.password = prefs.get_password();
  return v;
}

NetlinxSettings accept_netlinx_values(const NetlinxDialogValues& v, Preferences& prefs) {
  // The one step that can fail comes first: without a usable key nothing is kept.
  std::string token = prefs.encrypt_setting(v.password);
  prefs.last_master_ip = v.ipurl;
  prefs.last_netlinx_device = v.device;
  prefs.netlinx_username = v.username;
  prefs.netlinx_password = std::move(token);
  NetlinxSettings s;
  // The form takes the mode in lower case, so "URL" becomes "url".
  s.mastermode = v.master_mode;
  std::transform(s.mastermode.begin(), s.mastermode.end(), s.mastermode.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  s.ipurl = v.ipurl;
  s.port = v.port;
  s.devicenumber = v.device;
  s.username = v.username;
  // The settings carry the password as typed; only the preferences get the encrypted token.
  s.password = v.password;
  s.enable = v.enable;
  return s;
}

}  // namespace velmora
