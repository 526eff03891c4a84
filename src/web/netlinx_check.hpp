#pragma once
// The checks NetLinx values pass before any of them is stored or sent to a
// unit: the dialog and the command line both use these, so a value is
// refused the same way wherever it is typed.
#include <optional>
#include <string>

#include "web/netlinx_choice.hpp"

namespace velmora {

// Why the values cannot be used, naming the field as the dialog labels it,
// or empty when they can: port 1 to 65535, device number 0 to 32000, master
// address empty, a dotted IPv4 address or a host name of letters, digits,
// dots and dashes, user name without control characters.
std::optional<std::string> netlinx_values_problem(const NetlinxDialogValues& v);

}  // namespace velmora
